// Speech in the real program: in a room with a private sound server, one
// voice plays through the computer's output (a null sink, captured as system
// audio) and another into the microphone, the local cloud transcribes both
// with pocketsphinx, and the overlay's transcript holds words of each.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Program, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import { newAccount, openOverlay, signIn, transcriptLines } from "./session.mjs";
import { startRoom, speakUntilHeard } from "./sound.mjs";

// Words that pocketsphinx makes out of espeak's voice in a 0.7 s piece once
// its vocabulary is limited to them; each voice says its own three.
const COMPUTER_WORDS = ["chocolate", "yesterday", "football"];
const MICROPHONE_WORDS = ["orange", "water", "morning"];

test(
  "speech from the computer and from the microphone reaches the transcript",
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    const room = await startRoom();
    t.after(() => room.stop());
    await admin("POST", "/ai/vocabulary", { words: [...COMPUTER_WORDS, ...MICROPHONE_WORDS] });
    t.after(() => admin("DELETE", "/ai/vocabulary"));

    const { email, password } = await newAccount(admin, "speech");
    const p = await new Program({ args: ["--real-capture-devices"], env: { PULSE_SERVER: room.server } }).start();
    t.after(() => p.stop());
    await signIn(p, email, password);
    await openOverlay(p);
    await waitFor(() => p.execute('return !!document.querySelector(".overlay-dot.live")'), { what: "listening" });

    const heard = async () => (await transcriptLines(p)).join(" ");
    const fromComputer = await speakUntilHeard((w) => room.speakToComputer(w), COMPUTER_WORDS, heard);
    const fromMicrophone = await speakUntilHeard((w) => room.speakToMicrophone(w), MICROPHONE_WORDS, heard);
    const text = (await heard()).toLowerCase();
    assert.ok(text.includes(fromComputer) && text.includes(fromMicrophone), text);
  },
);
