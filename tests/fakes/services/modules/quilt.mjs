// Quilt meta (v3 loader profiles) and the Quilt Maven of the fake launch world; Quilt profiles
// also name libraries on the Fabric Maven, so it answers for that host too.
import { HOSTS, launchWorld, routeFiles, worldOptions } from '../../launch/world.mjs';

const hosts = [HOSTS.quiltMeta, HOSTS.quiltMaven, HOSTS.fabricMaven];

export default {
  hosts,
  install(fake, options) {
    routeFiles(fake, launchWorld(worldOptions(options)), hosts);
  },
};
