// The day's statistics on the pet page: the page owns the only tracker and offers its recording
// calls to the other features (keys, clicks, head pats, strikes, focus time, milestones, AI rounds).
import { createStatsTracker } from './zoma-card.js';

export function installStats(page) {
  const tracker = createStatsTracker({ storage: page.storage });
  const { state } = page;

  Object.assign(page.fx, {
    statsSnapshot: () => tracker.getSnapshot(),
    recordKey() {
      const r = tracker.recordKey();
      // a raised peak is remembered for this run of the page (the speed cheer asks for it)
      if (r.peakRefreshed) state.peakKpmRaised = true;
      return r;
    },
    recordClick: () => tracker.recordClick(),
    recordPet: () => tracker.recordPet(),
    recordStrike: () => tracker.recordStrike(),
    recordFocusMs: (deltaMs) => tracker.recordFocusMs(deltaMs),
    recordMilestone: (id) => tracker.recordMilestone(id),
    recordAiDone: (name) => tracker.recordAiDone(name),
  });
  window.addEventListener('pagehide', () => tracker.flush());
}
