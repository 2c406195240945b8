// Faults of the sound devices during a session, in the real program, in a
// room with a private sound server (the computer's output "spk", whose
// monitor the program captures, and the microphone "mic"):
// - the computer's output device disappears and returns: the microphone
//   goes on meanwhile, and the computer's audio comes back into the
//   transcript;
// - the microphone disappears for a while and returns: "Reconnecting mic…"
//   (its stream, moved by the sound server to the computer's silent output,
//   gives only zeros), and its words come back;
// - the sound server drops the microphone's capture stream (its track in
//   the page stays "live" but gives only zeros): "Reconnecting mic…", and
//   the microphone comes back.
// Every phase speaks its own words, so words heard after a fault were said
// after it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Program, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import { OVERLAY, newAccount, openOverlay, signIn, transcriptLines } from "./session.mjs";
import { startRoom, speakUntilHeard } from "./sound.mjs";

// Words that pocketsphinx makes out of espeak's voice in most 0.7 s pieces
// once its vocabulary is limited to these.
const WORDS = {
  computerBefore: ["chocolate", "yesterday", "potato"],
  microphoneWithoutSpeaker: ["orange", "water", "morning"],
  computerAfter: ["yellow", "guitar", "mountain"],
  microphoneAfterUnplug: ["window", "garden", "pencil"],
  microphoneAfterCut: ["coffee", "rabbit", "kitchen"],
};

test(
  "fault: the sound devices disappear and return during a session",
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    const room = await startRoom();
    t.after(() => room.stop());
    await admin("DELETE", "/ai/faults");
    await admin("POST", "/ai/vocabulary", { words: Object.values(WORDS).flat() });
    t.after(() => admin("DELETE", "/ai/vocabulary"));
    const account = await newAccount(admin, "sound");
    const p = await new Program({ args: ["--real-capture-devices"], env: { PULSE_SERVER: room.server } }).start();
    t.after(() => p.stop());
    await signIn(p, account.email, account.password);
    await openOverlay(p);
    await waitFor(() => p.execute('return !!document.querySelector(".overlay-dot.live")'), { what: "listening" });

    const heard = async () => (await transcriptLines(p)).join(" ");
    const computer = (words) => speakUntilHeard((w) => room.speakToComputer(w), words, heard);
    const microphone = (words) => speakUntilHeard((w) => room.speakToMicrophone(w), words, heard);
    // Every status the overlay takes from now on, in order.
    await p.execute(
      `window.__statuses = [];
     const overlay = document.querySelector(arguments[0]);
     new MutationObserver(() => window.__statuses.push(overlay.dataset.status))
       .observe(overlay, { attributes: true, attributeFilter: ['data-status'] });`,
      [OVERLAY],
    );
    const reconnecting = () =>
      waitFor(
        () => p.execute('return window.__statuses.includes("Reconnecting mic…") && (window.__statuses = [], true)'),
        {
          what: '"Reconnecting mic…"',
          timeout: 20000,
        },
      );

    await t.test("the computer's output disappears and returns", async () => {
      await computer(WORDS.computerBefore);
      room.removeSpeaker();
      await microphone(WORDS.microphoneWithoutSpeaker);
      room.restoreSpeaker();
      await computer(WORDS.computerAfter);
    });

    await t.test('the microphone disappears and returns: "Reconnecting mic…" and its words come back', async () => {
      await p.execute("window.__statuses = []");
      room.removeMicrophone();
      // The sound server moves the page's stream to the computer's output,
      // silent now: after 6 s of that the engine asks for the microphone anew.
      await reconnecting();
      room.restoreMicrophone();
      await microphone(WORDS.microphoneAfterUnplug);
    });

    await t.test('the sound server drops the microphone\'s stream: "Reconnecting mic…" and it comes back', async () => {
      await p.execute("window.__statuses = []");
      assert.ok(room.cutMicrophoneStreams() > 0, "a capture stream of the microphone was cut");
      await reconnecting();
      await microphone(WORDS.microphoneAfterCut);
    });
  },
);
