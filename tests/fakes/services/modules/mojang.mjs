// Mojang's version metadata, game files, libraries and asset objects of the fake launch world
// (tests/fakes/launch/README.md).
import { HOSTS, worldModule } from '../../launch/world.mjs';

export default worldModule([HOSTS.meta, HOSTS.data, HOSTS.libraries, HOSTS.resources]);
