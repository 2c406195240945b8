/**
 * The live-session engine. Prints, one line each:
 * - the API client's added latency to the first piece of a streamed answer:
 *   the same local-cloud stream read by the client (to its first
 *   `onStreamText`) and by a bare `fetch` reader (to its first read),
 *   alternately in one run, median of the pairs' differences (goal: at most
 *   1 ms);
 * - `rankChunks` over 1,000, 10,000 and 50,000 prepared chunks, median time
 *   per ranking (goal: 50,000 in under 50 ms), beside a naive pass over the
 *   same chunks and the one-off preparation.
 */
import { performance } from "node:perf_hooks";
import type { DocChunk } from "../engine/records";
import { prepareChunks, queryWords, rankChunks } from "../engine/retrieval";
import { startLocalCloud } from "../test/localCloudProcess";
import { signedInClient } from "./signedInClient";

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (value: number) => `${value.toFixed(3)} ms`;

async function streamLatency(): Promise<void> {
  const cloud = await startLocalCloud();
  try {
    const { info } = cloud;
    const { client, idToken } = await signedInClient(cloud, "bench");
    const body = JSON.stringify({
      provider: "openai",
      prompt: "Question / statement to answer:\nHow fast is the first piece?",
    });

    const viaClient = async () => {
      const start = performance.now();
      let first = 0;
      await client.streamChat({
        provider: "openai",
        prompt: JSON.parse(body).prompt,
        onStreamText: () => {
          if (!first) first = performance.now() - start;
        },
      });
      return first;
    };
    const viaFetch = async () => {
      const start = performance.now();
      const response = await fetch(`${info.api}/ai/chat-stream`, {
        method: "POST",
        headers: { Authorization: `Bearer ${idToken}`, "Content-Type": "application/json", Accept: "text/plain" },
        body,
      });
      const reader = response.body!.getReader();
      const decoder = new TextDecoder();
      let first = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        decoder.decode(value, { stream: true });
        if (!first) first = performance.now() - start;
      }
      return first;
    };

    for (let i = 0; i < 5; i += 1) await Promise.all([viaClient(), viaFetch()]); // warm-up
    const client_: number[] = [];
    const bare: number[] = [];
    const added: number[] = [];
    for (let i = 0; i < 60; i += 1) {
      const [a, b] = i % 2 ? [await viaFetch(), await viaClient()].reverse() : [await viaClient(), await viaFetch()];
      client_.push(a);
      bare.push(b);
      added.push(a - b);
    }
    console.log(
      `api client: added latency to the first streamed piece (median of 60 pairs) ${ms(median(added))}` +
        ` (client ${ms(median(client_))}, bare fetch ${ms(median(bare))}; goal <= 1 ms)`,
    );
  } finally {
    await cloud.stop();
  }
}

function corpus(count: number): DocChunk[] {
  let seed = 12345;
  const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
  const letters = "abcdefghijklmnopqrstuvwxyz";
  const vocabulary = Array.from({ length: 20_000 }, () =>
    Array.from({ length: 3 + Math.floor(random() * 8) }, () => letters[Math.floor(random() * 26)]).join(""),
  );
  vocabulary.push("kubernetes", "ingress", "balancer", "latency", "deployment");
  // Word frequencies fall off as in natural text (Zipf-like).
  const word = () =>
    vocabulary[Math.min(vocabulary.length - 1, Math.floor(Math.exp(random() * Math.log(vocabulary.length))))];
  return Array.from({ length: count }, (_, i) => ({
    id: `chunk-${i}`,
    docId: `doc-${i % 50}`,
    docTitle: `Document ${i % 50} ${word()} notes`,
    text: `${Array.from({ length: 120 }, word).join(" ")}. ${i % 97 === 0 ? "Kubernetes ingress load balancer." : ""}`,
  }));
}

function naiveRank(chunks: readonly DocChunk[], question: string, k = 2): DocChunk[] {
  const words = queryWords(question);
  return chunks
    .map((chunk, index) => {
      const title = chunk.docTitle.toLowerCase();
      const text = chunk.text.toLowerCase();
      const score = words.reduce((s, w) => s + (title.includes(w) ? 3 : 0) + (text.includes(w) ? 1 : 0), 0);
      return { chunk, index, score };
    })
    .filter((r) => r.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .slice(0, k)
    .map((r) => r.chunk);
}

function ranking(): void {
  const question =
    "What is the difference between a Kubernetes ingress and a load balancer, and how does it affect latency?";
  for (const count of [1_000, 10_000, 50_000]) {
    const chunks = corpus(count);
    const t0 = performance.now();
    const prepared = prepareChunks(chunks);
    const prepareMs = performance.now() - t0;
    const same =
      rankChunks(prepared, question)
        .map((c) => c.id)
        .join() ===
      naiveRank(chunks, question)
        .map((c) => c.id)
        .join();
    if (!same) throw new Error("prepared and naive rankings differ");
    const time = (run: () => unknown, rounds: number) => {
      const times: number[] = [];
      for (let i = 0; i < rounds; i += 1) {
        const start = performance.now();
        run();
        times.push(performance.now() - start);
      }
      return median(times);
    };
    const rounds = count >= 50_000 ? 9 : 21;
    const rankMs = time(() => rankChunks(prepared, question), rounds);
    const naiveMs = time(() => naiveRank(chunks, question), rounds);
    console.log(
      `rankChunks ${count} chunks: ${ms(rankMs)} per ranking (naive pass ${ms(naiveMs)}, ${(naiveMs / rankMs).toFixed(1)}x;` +
        ` preparing once ${ms(prepareMs)}; goal < 50 ms at 50,000)`,
    );
  }
}

await streamLatency();
ranking();
