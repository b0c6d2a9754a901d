// Fabric meta (v2 loader profiles) and the Fabric Maven of the fake launch world.
import { HOSTS, worldModule } from '../../launch/world.mjs';

export default worldModule([HOSTS.fabricMeta, HOSTS.fabricMaven]);
