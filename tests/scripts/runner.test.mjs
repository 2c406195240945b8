// ./scripts/test's own machinery (scripts/lib/stages.sh), in a bash of its
// own as the runner uses it: a step that fails midway fails its stage, ctest
// that finds no tests fails, a skipped node test fails, and a process the run
// left running fails the run and is ended.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

// Runs `script` after the runner's own set-up lines; its exit code and output.
function runner(script, env = {}) {
  const prelude = `set -euo pipefail; source "${ROOT}/scripts/lib/common.sh"; source "${ROOT}/scripts/lib/stages.sh"\n`;
  // Without this test runner's own variable: a node --test started with it
  // reports to this runner instead of its reporters.
  const { NODE_TEST_CONTEXT, ...outer } = process.env;
  const r = spawnSync("bash", ["-c", prelude + script], {
    encoding: "utf8",
    env: { ...outer, ...env },
    timeout: 120_000,
  });
  return { code: r.status, out: r.stdout, err: r.stderr };
}

function withFolder(fn) {
  const dir = mkdtempSync(join(tmpdir(), "quorix-runner-test-"));
  try {
    return fn(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test("a step that fails midway fails its stage there, and the run goes on to the next stage", () => {
  const steps = {
    "a command": "false",
    "a command substitution": 'local v; v="$(false; echo made)"; echo "$v"',
    "a pipeline": "echo a | grep -q b",
    "a nested function": "inner() { false; echo inner-went-on; }; inner",
    "the last step of an && list": "true && false",
  };
  for (const [what, step] of Object.entries(steps)) {
    const r = runner(`
      build() { echo before; ${step}; echo went-on; }
      stage "build" build
      stage "tests" echo tests-ran
      echo "failed: \${failed[*]}"`);
    assert.equal(r.code, 0, `${what}: ${r.err}`);
    assert.doesNotMatch(r.out, /went-on|made/, what);
    assert.match(r.out, /^before\ntests-ran\nfailed: build\n$/, what);
    assert.match(r.err, /==> FAILED: build \(/, what);
    assert.match(r.err, /==> build: ".*" failed \(exit code 1\)/, what);
    assert.match(r.err, /==> tests: passed in/, what);
  }
});

test("ctest as the runner runs it fails where it finds no tests", () =>
  withFolder((dir) => {
    const r = runner(`run_ctest "${dir}"`);
    assert.notEqual(r.code, 0, r.out + r.err);
    assert.match(r.out + r.err, /No tests were found/);
  }));

test("node tests as the runner runs them fail on a skipped test", () =>
  withFolder((dir) => {
    writeFileSync(join(dir, "passes.test.mjs"), 'import { test } from "node:test";\ntest("runs", () => {});\n');
    writeFileSync(
      join(dir, "skips.test.mjs"),
      'import { test } from "node:test";\ntest("runs", () => {});\ntest("needs a driver", { skip: "no driver" }, () => {});\n',
    );
    const passing = runner(`run_node_tests "${dir}/passes.test.mjs"`);
    assert.equal(passing.code, 0, passing.out + passing.err);
    const skipping = runner(`run_node_tests "${dir}/passes.test.mjs" "${dir}/skips.test.mjs"`);
    assert.equal(skipping.code, 1, skipping.out + skipping.err);
    assert.match(skipping.err, /ok \d+ - needs a driver # SKIP no driver/);
  }));

test("a process the run started and left running fails the run and is ended", () => {
  const alive = (pid) => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  // One left behind: started with the mark, detached from the shell.
  const left = runner(
    `mark_test_run
    sleep 600 & echo "left $!"; disown
    nothing_left_running || echo "check failed"`,
    { LEFT_RUNNING_GRACE_S: "1" },
  );
  const pid = Number(/left (\d+)/.exec(left.out)?.[1]);
  assert.ok(pid > 0, left.out);
  assert.match(left.out, /check failed/);
  assert.match(left.err, new RegExp(`still running, started by this run \\(now ended\\):\\n +${pid} sleep 600\\n`));
  assert.equal(alive(pid), false, "the process left running was not ended");

  // One that ends within the grace, and one started before the mark: neither counts.
  const none = runner(
    `sleep 600 & before=$!
    mark_test_run
    sleep 1 &
    nothing_left_running && echo "check passed"
    kill "$before"`,
    { LEFT_RUNNING_GRACE_S: "5" },
  );
  assert.match(none.out, /check passed/, none.err);
});
