// Stands in for a loader installer: `java -jar fake-installer.jar --installClient <dir>`.
// Reads <dir>/fake-installer/plan (key=value lines), records the run, prints to both streams,
// then either exits with the planned status or copies the planned profile and creates the
// planned library files.
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.List;

public final class FakeInstaller {
  public static void main(String[] args) throws Exception {
    if (args.length != 2 || !args[0].equals("--installClient")) {
      System.err.println("usage: --installClient <dir>");
      System.exit(64);
    }
    Path instance = Path.of(args[1]);
    Path control = instance.resolve("fake-installer");
    Files.writeString(control.resolve("runs"), "run in " + Path.of("").toAbsolutePath() + "\n", StandardCharsets.UTF_8,
        StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    String profileId = null;
    String libraries = "";
    int exitCode = 0;
    long sleepMs = 0;
    for (String line : Files.readAllLines(control.resolve("plan"), StandardCharsets.UTF_8)) {
      int eq = line.indexOf('=');
      if (eq < 0) continue;
      String key = line.substring(0, eq);
      String value = line.substring(eq + 1);
      switch (key) {
        case "id" -> profileId = value;
        case "libraries" -> libraries = value;
        case "exit" -> exitCode = Integer.parseInt(value);
        case "sleepMs" -> sleepMs = Long.parseLong(value);
        default -> {}
      }
    }
    for (int i = 1; i <= 3; i++) {
      System.out.println("out " + i);
      System.out.flush();
      System.err.println("err " + i);
      System.err.flush();
    }
    Thread.sleep(sleepMs);
    if (exitCode != 0) System.exit(exitCode);
    Path versionDir = instance.resolve("versions").resolve(profileId);
    Files.createDirectories(versionDir);
    Files.copy(control.resolve("profile.json"), versionDir.resolve(profileId + ".json"),
        java.nio.file.StandardCopyOption.REPLACE_EXISTING);
    for (String library : libraries.split(",")) {
      if (library.isEmpty()) continue;
      Path file = instance.resolve("libraries").resolve(library);
      Files.createDirectories(file.getParent());
      Files.write(file, new byte[] {1, 2, 3});
    }
  }
}
