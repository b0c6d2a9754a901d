// The NeoForge Maven (releases under /releases) of the fake launch world.
import { HOSTS, worldModule } from '../../launch/world.mjs';

export default worldModule([HOSTS.neoforgeMaven]);
