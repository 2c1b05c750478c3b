// Removal of a suite's temporary home. The app's web and network processes outlive it by a moment
// and may still be writing their last files there, so the removal is retried for a while; a folder
// that still cannot be removed is left behind with a warning rather than failing the suite.
import fs from 'node:fs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function removeWorkDir(dir, ms = 30000) {
  if (!dir) return;
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
      return;
    } catch (err) {
      if (Date.now() > deadline) {
        console.warn(`left ${dir} behind: ${err.message}`);
        return;
      }
      await sleep(500);
    }
  }
}
