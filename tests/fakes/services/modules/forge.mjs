// The Forge Maven of the fake launch world: installers, their .sha1 files and the libraries
// their profiles name.
import { HOSTS, launchWorld, routeFiles, worldOptions } from '../../launch/world.mjs';

const hosts = [HOSTS.forgeMaven];

export default {
  hosts,
  install(fake, options) {
    routeFiles(fake, launchWorld(worldOptions(options)), hosts);
  },
};
