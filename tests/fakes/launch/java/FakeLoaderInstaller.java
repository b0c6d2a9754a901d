import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Enumeration;
import java.util.Properties;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * Stands in for a Forge or NeoForge installer: `java -jar installer.jar --installClient <dir>`.
 * Like the real one it needs <dir>/launcher_profiles.json, copies the libraries it carries under
 * maven/ into <dir>/libraries/ and writes its version.json as <dir>/versions/<id>/<id>.json.
 * fake-installer.properties (in the jar) names the id and the exit status to end with.
 */
public final class FakeLoaderInstaller {
  private FakeLoaderInstaller() {}

  public static void main(String[] args) throws Exception {
    if (args.length != 2 || !args[0].equals("--installClient")) {
      System.err.println("usage: --installClient <dir>");
      System.exit(64);
    }
    Path target = Path.of(args[1]);
    if (!Files.isRegularFile(target.resolve("launcher_profiles.json"))) {
      System.err.println("There is no minecraft launcher profile in " + target + ", you need to run the launcher first!");
      System.exit(1);
    }
    Path self = Path.of(FakeLoaderInstaller.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    try (ZipFile jar = new ZipFile(self.toFile())) {
      Properties plan = new Properties();
      try (InputStream in = jar.getInputStream(jar.getEntry("fake-installer.properties"))) {
        plan.load(in);
      }
      String id = plan.getProperty("id");
      int exit = Integer.parseInt(plan.getProperty("exit", "0"));
      System.out.println("Installing client for " + id + " into " + target);
      if (exit != 0) {
        System.err.println("fake installer: planned failure");
        System.exit(exit);
      }
      int copied = 0;
      for (Enumeration<? extends ZipEntry> e = jar.entries(); e.hasMoreElements();) {
        ZipEntry entry = e.nextElement();
        if (entry.isDirectory() || !entry.getName().startsWith("maven/")) continue;
        copy(jar, entry, target.resolve("libraries").resolve(entry.getName().substring("maven/".length())));
        copied++;
      }
      copy(jar, jar.getEntry("version.json"), target.resolve("versions").resolve(id).resolve(id + ".json"));
      System.out.println("Extracted " + copied + " libraries");
      System.out.println("Successfully installed client profile " + id);
    }
  }

  private static void copy(ZipFile jar, ZipEntry entry, Path file) throws IOException {
    Files.createDirectories(file.getParent());
    try (InputStream in = jar.getInputStream(entry)) {
      Files.copy(in, file, StandardCopyOption.REPLACE_EXISTING);
    }
    System.out.println("  " + file);
  }
}
