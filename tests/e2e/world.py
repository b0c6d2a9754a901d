"""The fake outside services for window suites written in Python: tests/fakes/services/cli.mjs
run as a child, with the playable directory (tests/fakes/services/modules/playable.mjs) and the
fake launch world, so the real window can sign in, browse, install and start the fake game.

    world = FakeWorld()                      # every module a launch needs
    env = world.environment()                # TARNEL_TEST_CONNECT_TO, TARNEL_TEST_CA_FILE, TARNEL_TEST_WEB_CERT
    world.route(host="vanilla.tarnel-fake.net", path="/i/vanilla-pack/manifest.json", json={...})
    world.requests(host="piston-data.mojang.com")
    world.hold("client", host="piston-data.mojang.com", path="/v1/objects/*"); ...; world.release("client")
    world.close()
"""

import fnmatch
import json
import os
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CLI = os.path.join(ROOT, "tests", "fakes", "services", "cli.mjs")

# Order matters: later modules' routes win (playable over home's directory and modrinth's fixtures).
PLAYABLE_MODULES = ("microsoft", "xbox", "minecraftservices", "home", "modrinth", "curseforge",
                    "mojang", "fabric", "quilt", "forge", "neoforge", "adoptium", "playable")


class FakeWorld:
    def __init__(self, modules=PLAYABLE_MODULES, launch_options=None):
        env = dict(os.environ)
        if launch_options is not None:
            env["TARNEL_FAKE_LAUNCH"] = json.dumps(launch_options)
        self.process = subprocess.Popen(["node", CLI, *modules], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, env=env, cwd=ROOT)
        first = self.process.stdout.readline()
        if not first:
            raise RuntimeError(f"the fake services did not start (exit {self.process.poll()})")
        started = json.loads(first)
        self.port = started["port"]
        self.ca_file = started["caFile"]
        self.cert_file = started["certFile"]
        self.connect_to = started["connectTo"]

    def environment(self):
        # TARNEL_TEST_WEB_CERT: the web view accepts the fakes' certificate for their names, so that
        # what it loads itself (the avatar's skin picture) comes from them too.
        return {"TARNEL_TEST_CONNECT_TO": self.connect_to, "TARNEL_TEST_CA_FILE": self.ca_file,
                "TARNEL_TEST_WEB_CERT": self.cert_file}

    def _ask(self, command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        if "error" in answer:
            raise RuntimeError(f"fake services: {answer['error']}")
        return answer

    def route(self, method=None, host=None, path=None, times=None, status=None, headers=None, json=None, body=None,
              body_file=None):
        """`body_file`: a file whose bytes (read when the request arrives) are the reply's body."""
        command = {"op": "route", "method": method, "host": host, "path": path, "times": times, "status": status,
                   "headers": headers, "json": json, "body": body, "bodyFile": body_file}
        self._ask({k: v for k, v in command.items() if v is not None})

    def requests(self, method=None, host=None, path=None):
        """Requests received, oldest first; `path` may be a shell pattern ("/v1/objects/*")."""
        found = self._ask({"op": "requests"})["requests"]
        return [r for r in found
                if (method is None or r["method"] == method) and (host is None or r["host"] == host)
                and (path is None or fnmatch.fnmatchcase(r["path"], path))]

    def hold(self, name, method=None, host=None, path=None):
        """The next request matching (a `path` ending in "*" is a prefix) waits until release(name), then gets
        the launch world's file."""
        command = {"op": "hold", "name": name, "method": method, "host": host, "path": path}
        self._ask({k: v for k, v in command.items() if v is not None})

    def release(self, name):
        self._ask({"op": "release", "name": name})

    def unmatched(self):
        return self._ask({"op": "unmatched"})["requests"]

    def reset(self):
        self._ask({"op": "reset"})

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
