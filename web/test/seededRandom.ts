/**
 * A small random-number generator with a seed, for tests that try many
 * cases: the same seed gives the same series, so a failure can be replayed.
 * `next(n)` gives an integer from 0 to n − 1.
 */
export function seededRandom(seed: number): (n: number) => number {
  let state = seed;
  return (n) => {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    return state % n;
  };
}
