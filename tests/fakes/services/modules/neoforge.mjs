// The NeoForge Maven (releases under /releases) of the fake launch world.
import { HOSTS, launchWorld, routeFiles, worldOptions } from '../../launch/world.mjs';

const hosts = [HOSTS.neoforgeMaven];

export default {
  hosts,
  install(fake, options) {
    routeFiles(fake, launchWorld(worldOptions(options)), hosts);
  },
};
