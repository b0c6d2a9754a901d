// The game's command line: placeholders in one pass, memory first, the player's arguments last,
// window and join arguments.
import { describe, expect, it } from 'vitest';
import { manifestOf, planTools } from '../test/launchFakes';
import { buildLaunchCommand, type LaunchCommandInput } from './command';
import { buildLaunchPlan, type LaunchPlan } from './plan';

function plan(fields: Partial<LaunchPlan> = {}): LaunchPlan {
  const version = {
    artifacts: [],
    mainClass: 'net.minecraft.client.main.Main',
    classpath: ['libraries/a.jar', 'client.jar'],
    assetIndexId: '5',
    javaMajor: 17,
    jvmArgs: ['-Djava.library.path=${natives_directory}', '-cp', '${classpath}'],
    gameArgs: ['--username', '${auth_player_name}'],
  };
  return { ...buildLaunchPlan({ manifest: manifestOf({ mcVersion: '1.20.1' }), version }, planTools()), ...fields };
}

function input(fields: Partial<LaunchCommandInput> = {}): LaunchCommandInput {
  return {
    resolved: plan(),
    instanceDir: '/home/p/inst',
    javaPath: '/usr/bin/java',
    identity: { username: 'Steve', uuid: '069a79f4-44e9-4726-a5be-fca90e38aaf5', accessToken: 'tok$&en' },
    maxMemoryMib: 2048,
    classpathSeparator: ':',
    extraJvmArgs: ['-Xmx1G', '-Dx=${auth_access_token}'],
    formatServerAddress: planTools().formatServerAddress,
    ...fields,
  };
}

describe('buildLaunchCommand', () => {
  it('puts -Xmx first, fills the plan’s arguments and leaves the player’s own as they are', () => {
    const spec = buildLaunchCommand(input());
    expect(spec).toEqual({
      javaPath: '/usr/bin/java',
      mainClass: 'net.minecraft.client.main.Main',
      classpath: ['/home/p/inst/libraries/a.jar', '/home/p/inst/client.jar'],
      jvmArgs: [
        '-Xmx2048M',
        '-Djava.library.path=/home/p/inst/natives',
        '-cp',
        '/home/p/inst/libraries/a.jar:/home/p/inst/client.jar',
        '-Xmx1G',
        '-Dx=${auth_access_token}',
      ],
      gameArgs: ['--username', 'Steve'],
      gameDir: '/home/p/inst',
    });
  });

  it('fills every placeholder of the table in one pass', () => {
    const names = [
      'auth_player_name', 'auth_uuid', 'auth_access_token', 'auth_xuid', 'clientid', 'user_type', 'user_properties',
      'version_name', 'version_type', 'game_directory', 'assets_root', 'assets_index_name', 'natives_directory',
      'library_directory', 'classpath', 'classpath_separator', 'launcher_name', 'launcher_version', 'resolution_width',
    ];
    const spec = buildLaunchCommand(
      input({ instanceDir: '/i/${auth_uuid}', resolved: plan({ versionName: '1.20.1-forge-47.1.0', gameArgs: names.map((name) => `${name}=\${${name}}`) }) }),
    );
    expect(spec.gameArgs).toEqual([
      'auth_player_name=Steve',
      'auth_uuid=069a79f4-44e9-4726-a5be-fca90e38aaf5',
      'auth_access_token=tok$&en',
      'auth_xuid=',
      'clientid=',
      'user_type=msa',
      'user_properties={}',
      'version_name=1.20.1-forge-47.1.0',
      'version_type=release',
      'game_directory=/i/${auth_uuid}',
      'assets_root=/i/${auth_uuid}/assets',
      'assets_index_name=5',
      'natives_directory=/i/${auth_uuid}/natives',
      'library_directory=/i/${auth_uuid}/libraries',
      'classpath=/i/${auth_uuid}/libraries/a.jar:/i/${auth_uuid}/client.jar',
      'classpath_separator=:',
      'launcher_name=tarnel',
      'launcher_version=0.0.0',
      'resolution_width=',
    ]);
  });

  it('keeps empty placeholder arguments and text that is no placeholder', () => {
    const spec = buildLaunchCommand(input({ resolved: plan({ gameArgs: ['${auth_xuid}', '${a-b}', '${unclosed', 'x${nope}y'] }) }));
    expect(spec.gameArgs).toEqual(['', '${a-b}', '${unclosed', 'xy']);
  });

  it('refuses a loader argument that is not text', () => {
    expect(() => buildLaunchCommand(input({ resolved: plan({ jvmArgs: [{ rules: [], value: 'x' }] }) }))).toThrow(
      'not text',
    );
  });

  it.each([
    ['1.20.1', { host: 'mc.example.net', port: 25570 }, { width: 1280, height: 720 }, ['--width', '1280', '--height', '720', '--quickPlayMultiplayer', 'mc.example.net:25570']],
    ['1.20.1', { host: 'mc.example.net', port: 25565 }, null, ['--quickPlayMultiplayer', 'mc.example.net']],
    ['1.19.4', { host: 'mc.example.net', port: 25570 }, null, ['--server', 'mc.example.net', '--port', '25570']],
    ['24w10a', { host: 'mc.example.net', port: 25570 }, { width: 0, height: 720 }, ['--quickPlayMultiplayer', 'mc.example.net:25570']],
    ['1.19.4', undefined, { width: 800, height: 600 }, ['--width', '800', '--height', '600']],
  ])('Minecraft %s joining %o with window %o', (version, server, size, tail) => {
    const spec = buildLaunchCommand(
      input({
        resolved: plan({ minecraft: { version }, versionName: version, server }),
        windowWidth: size?.width,
        windowHeight: size?.height,
      }),
    );
    expect(spec.gameArgs).toEqual(['--username', 'Steve', ...tail]);
  });
});
