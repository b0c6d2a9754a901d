// Quilt meta (v3 loader profiles) and the Quilt Maven of the fake launch world; Quilt profiles
// also name libraries on the Fabric Maven, so it answers for that host too.
import { HOSTS, worldModule } from '../../launch/world.mjs';

export default worldModule([HOSTS.quiltMeta, HOSTS.quiltMaven, HOSTS.fabricMaven]);
