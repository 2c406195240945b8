// Speech in the real program: with a private sound server, one voice plays
// through the computer's output (a null sink, captured as system audio) and
// another into the microphone (a source remapped from a second null sink),
// the local cloud transcribes both with pocketsphinx, and the overlay's
// transcript holds words of each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Program, waitFor } from './harness.mjs';
import { admin, cloud } from './cloud.mjs';
import { newAccount, openOverlay, signIn, transcriptLines } from './session.mjs';
import { startSoundServer } from './sound.mjs';

// Words that pocketsphinx makes out of espeak's voice in a 0.7 s piece once
// its vocabulary is limited to them; each voice says its own three.
const COMPUTER_WORDS = ['chocolate', 'yesterday', 'football'];
const MICROPHONE_WORDS = ['orange', 'water', 'morning'];

// The microphone: a source remapped from a second null sink, which the test speaks into.
const SPEAKING_ROOM = [
  'module-null-sink sink_name=voice rate=48000 channels=1',
  'module-remap-source master=voice.monitor source_name=mic',
];

async function useRoom(sound) {
  await sound.ready();
  const pactl = (...args) => execFileSync('pactl', args, { env: { ...process.env, PULSE_SERVER: sound.server } });
  await waitFor(() => { pactl('info'); return true; }, { what: 'the sound server to answer' });
  pactl('set-default-sink', 'spk');
  pactl('set-default-source', 'mic');
}

// Speaks the words, one at a time with a pause, into a sink; resolves when played.
function speak(server, sink, words, dir) {
  const file = join(dir, `${sink}.wav`);
  execFileSync('espeak-ng', ['-s', '150', '-g', '80', '-w', file, words.join('. ')]);
  return new Promise((resolve, reject) => {
    const player = spawn('paplay', ['--device', sink, file], { env: { ...process.env, PULSE_SERVER: server }, stdio: 'ignore' });
    player.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`paplay ended with ${code}`))));
  });
}

// Plays the words until one of them is in the transcript (the 0.7 s pieces
// may cut every word once; they never cut it the same way twice).
async function speakUntilHeard(p, server, sink, words, dir) {
  const heard = async () => {
    const text = (await transcriptLines(p)).join(' ').toLowerCase();
    return words.find((w) => text.includes(w));
  };
  for (let attempt = 0; attempt < 8; attempt += 1) {
    await speak(server, sink, words, dir);
    try {
      return await waitFor(heard, { timeout: 6000, what: `one of ${words.join(', ')}` });
    } catch {
      /* say it again */
    }
  }
  throw new Error(`none of ${words.join(', ')} reached the transcript: ${JSON.stringify(await transcriptLines(p))}`);
}

test('speech from the computer and from the microphone reaches the transcript', { skip: !cloud && 'no local cloud in this run' }, async (t) => {
  const sound = startSoundServer(SPEAKING_ROOM);
  t.after(() => sound.stop());
  await useRoom(sound);
  await admin('POST', '/ai/vocabulary', { words: [...COMPUTER_WORDS, ...MICROPHONE_WORDS] });
  t.after(() => admin('DELETE', '/ai/vocabulary'));
  const dir = mkdtempSync(join(tmpdir(), 'quorix-speech-'));

  const { email, password } = await newAccount(admin, 'speech');
  const p = await new Program({ args: ['--real-capture-devices'], env: { PULSE_SERVER: sound.server } }).start();
  t.after(() => p.stop());
  await signIn(p, email, password);
  await openOverlay(p);
  await waitFor(() => p.execute('return !!document.querySelector(".overlay-dot.live")'), { what: 'listening' });

  const fromComputer = await speakUntilHeard(p, sound.server, 'spk', COMPUTER_WORDS, dir);
  const fromMicrophone = await speakUntilHeard(p, sound.server, 'voice', MICROPHONE_WORDS, dir);
  const text = (await transcriptLines(p)).join(' ').toLowerCase();
  assert.ok(text.includes(fromComputer) && text.includes(fromMicrophone), text);
});
