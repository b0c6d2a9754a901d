// The Forge Maven of the fake launch world: installers, their .sha1 files and the libraries
// their profiles name.
import { HOSTS, worldModule } from '../../launch/world.mjs';

export default worldModule([HOSTS.forgeMaven]);
