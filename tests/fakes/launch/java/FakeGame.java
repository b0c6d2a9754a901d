package tarnel.fakegame;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;

/**
 * Stands in for the game. An entry class named like the real one (the version file's or the loader's
 * main class) calls {@link #run}. It prints one report line
 *   fake-game-report {"pid": ..., "main": ..., "args": [...], "command": [...], "classpath": [...], ...}
 * then "fake-game tick N" once a second until it is stopped. With -Dtarnel.fake.exit=CODE it exits
 * with CODE after -Dtarnel.fake.ticks=N ticks (0 when not given). With -Dtarnel.fake.flood=SECONDS it
 * first prints "y" lines as fast as it can for that long, then "fake-game flood done LINES".
 */
public final class FakeGame {
  private FakeGame() {}

  public static void run(String mainClass, String[] args) throws Exception {
    String nativesFolder = System.getProperty("java.library.path", "");
    StringBuilder report = new StringBuilder("{");
    field(report, "pid", Long.toString(ProcessHandle.current().pid()));
    field(report, "main", quote(mainClass));
    field(report, "args", list(Arrays.asList(args)));
    field(report, "command", list(commandLine()));
    field(report, "javaHome", quote(System.getProperty("java.home")));
    field(report, "workingDir", quote(System.getProperty("user.dir")));
    field(report, "classpath", list(split(System.getProperty("java.class.path", ""))));
    field(report, "modulePath", list(split(System.getProperty("jdk.module.path", ""))));
    field(report, "nativesDir", quote(nativesFolder));
    field(report, "natives", list(listFiles(nativesFolder)));
    report.setLength(report.length() - 1);
    report.append('}');
    System.out.println("fake-game-report " + report);
    System.out.flush();

    String flood = System.getProperty("tarnel.fake.flood");
    if (flood != null) flood(Long.parseLong(flood));

    String exit = System.getProperty("tarnel.fake.exit");
    int ticks = Integer.parseInt(System.getProperty("tarnel.fake.ticks", "0"));
    for (int tick = 1; exit == null || tick <= ticks; tick++) {
      Thread.sleep(1000);
      System.out.println("fake-game tick " + tick);
      System.out.flush();
    }
    System.exit(Integer.parseInt(exit));
  }

  // "y" lines in blocks of 64 KiB straight to the output, as `yes` writes them.
  private static void flood(long seconds) throws IOException {
    byte[] block = "y\n".repeat(32 * 1024).getBytes(java.nio.charset.StandardCharsets.US_ASCII);
    java.io.FileOutputStream out = new java.io.FileOutputStream(java.io.FileDescriptor.out);
    long end = System.nanoTime() + seconds * 1_000_000_000L;
    long lines = 0;
    while (System.nanoTime() < end) {
      out.write(block);
      lines += block.length / 2;
    }
    System.out.println("fake-game flood done " + lines);
    System.out.flush();
  }

  // The whole argv, the program first. /proc keeps empty arguments, which ProcessHandle drops.
  private static List<String> commandLine() throws IOException {
    Path proc = Path.of("/proc/self/cmdline");
    if (!Files.isReadable(proc)) {
      ProcessHandle.Info info = ProcessHandle.current().info();
      List<String> out = new ArrayList<>();
      info.command().ifPresent(out::add);
      info.arguments().ifPresent(a -> out.addAll(Arrays.asList(a)));
      return out;
    }
    String text = new String(Files.readAllBytes(proc), java.nio.charset.StandardCharsets.UTF_8);
    if (text.endsWith("\0")) text = text.substring(0, text.length() - 1);
    return Arrays.asList(text.split("\0", -1));
  }

  private static List<String> split(String path) {
    if (path.isEmpty()) return List.of();
    return Arrays.asList(path.split(File.pathSeparator, -1));
  }

  // Every file under the first natives folder, relative to it, sorted.
  private static List<String> listFiles(String nativesPath) throws IOException {
    List<String> names = new ArrayList<>();
    if (nativesPath.isEmpty()) return names;
    Path root = Path.of(split(nativesPath).get(0));
    if (!Files.isDirectory(root)) return names;
    try (Stream<Path> walk = Files.walk(root)) {
      walk.filter(Files::isRegularFile).forEach(p -> names.add(root.relativize(p).toString()));
    }
    names.sort(null);
    return names;
  }

  private static void field(StringBuilder out, String name, String json) {
    out.append(quote(name)).append(':').append(json).append(',');
  }

  private static String list(List<String> values) {
    StringBuilder out = new StringBuilder("[");
    for (int i = 0; i < values.size(); i++) {
      if (i > 0) out.append(',');
      out.append(quote(values.get(i)));
    }
    return out.append(']').toString();
  }

  private static String quote(String value) {
    if (value == null) return "null";
    StringBuilder out = new StringBuilder("\"");
    for (char c : value.toCharArray()) {
      switch (c) {
        case '"' -> out.append("\\\"");
        case '\\' -> out.append("\\\\");
        case '\n' -> out.append("\\n");
        case '\r' -> out.append("\\r");
        case '\t' -> out.append("\\t");
        default -> {
          if (c < 0x20) out.append(String.format("\\u%04x", (int) c));
          else out.append(c);
        }
      }
    }
    return out.append('"').toString();
  }
}
