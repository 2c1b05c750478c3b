// The pet's few sounds, synthesised with Web Audio (no audio files). Off until enabled; the audio
// context is made on the first sound played while enabled, so a page with sound off never opens
// one. A running context costs the audio threads' CPU even in silence: it is suspended when the
// sound is switched off and once nothing has played for a while, and resumed for the next sound.
// Anything the audio system refuses leaves the pet silent.

const MASTER_GAIN = 0.16;
const NOISE_SECONDS = 0.045;
const KEY_MIN_GAP_MS = 42;
const DEEP_KEYS = new Set(['space', 'ret', 'del']);
// Quiet time after the last sound's end before the context is suspended (longer than any
// sound, so that a burst of typing keeps one running context).
const IDLE_SUSPEND_MS = 1500;

// Tones as [start Hz, end Hz, seconds, wave, volume, delay seconds].
export const SOUNDS = Object.freeze({
  pet: [
    [523.25, 659.25, 0.13, 'sine', 0.16, 0],
    [659.25, 783.99, 0.18, 'triangle', 0.12, 0.07],
    [62, 54, 0.22, 'sine', 0.14, 0.02],
  ],
  aiWait: [
    [659.25, 659.25, 0.12, 'sine', 0.18, 0],
    [880, 880, 0.22, 'sine', 0.16, 0.11],
  ],
  aiDone: [
    [523.25, 523.25, 0.11, 'triangle', 0.16, 0],
    [659.25, 659.25, 0.12, 'triangle', 0.16, 0.08],
    [783.99, 783.99, 0.14, 'triangle', 0.18, 0.16],
    [1046.5, 1046.5, 0.24, 'sine', 0.15, 0.24],
  ],
  grumpy: [[320, 160, 0.14, 'triangle', 0.18, 0]],
});

// The key click for a key label: its tone and the band of noise under it.
export function keySound(label) {
  const text = typeof label === 'string' && label ? label : 'a';
  const code = text.codePointAt(0);
  const deep = DEEP_KEYS.has(text);
  const base = deep ? 132 : 178 + (code % 11) * 6;
  return {
    tone: [1.18 * base, 0.62 * base, deep ? 0.055 : 0.038, 'triangle', deep ? 0.28 : 0.2, 0],
    noise: { frequency: deep ? 950 : 1850 + (code % 5) * 140, q: 1.6, gain: deep ? 0.14 : 0.11, seconds: 0.03 },
  };
}

export function createSfxEngine(options = {}) {
  const Ctor = Object.hasOwn(options, 'AudioContext')
    ? options.AudioContext
    : globalThis.AudioContext || globalThis.webkitAudioContext;
  const now = typeof options.now === 'function' ? options.now : () => performance.now();
  const random = typeof options.random === 'function' ? options.random : Math.random;
  const later = typeof options.setTimeout === 'function' ? options.setTimeout : globalThis.setTimeout;
  const cancel = typeof options.clearTimeout === 'function' ? options.clearTimeout : globalThis.clearTimeout;
  let enabled = false;
  let broken = false;
  let ctx = null;
  let master = null;
  let noise = null;
  let lastKeyAt = -Infinity;
  // Whether this engine asked the context to suspend (its state changes only later).
  let asleep = false;
  let idleTimer = null;

  function suspend() {
    if (idleTimer !== null) cancel(idleTimer);
    idleTimer = null;
    if (!ctx || asleep) return;
    asleep = true;
    try {
      Promise.resolve(ctx.suspend()).catch(() => {});
    } catch {
      /* keeps running */
    }
  }

  // Suspends the context once the sound that starts now, ending `seconds` later, is over and
  // nothing else has played since.
  function suspendAfter(seconds) {
    if (idleTimer !== null) cancel(idleTimer);
    idleTimer = later(() => {
      idleTimer = null;
      suspend();
    }, seconds * 1000 + IDLE_SUSPEND_MS);
  }

  function audio() {
    if (!enabled || broken) return null;
    if (!ctx) {
      if (typeof Ctor !== 'function') {
        broken = true;
        return null;
      }
      try {
        const c = new Ctor();
        const gain = c.createGain();
        gain.gain.value = MASTER_GAIN;
        gain.connect(c.destination);
        const length = Math.max(1, Math.round(c.sampleRate * NOISE_SECONDS));
        const buffer = c.createBuffer(1, length, c.sampleRate);
        const data = buffer.getChannelData(0);
        for (let i = 0; i < length; i++) data[i] = (2 * random() - 1) * Math.exp(-i / (0.28 * length));
        ctx = c;
        master = gain;
        noise = buffer;
      } catch {
        broken = true;
        return null;
      }
    }
    if (asleep || ctx.state === 'suspended') {
      asleep = false;
      try {
        Promise.resolve(ctx.resume()).catch(() => {});
      } catch {
        /* stays suspended: silent */
      }
    }
    return ctx;
  }

  function tone(c, [from, to, seconds, wave = 'sine', volume = 0.25, delay = 0]) {
    const t0 = c.currentTime + delay;
    const osc = c.createOscillator();
    osc.type = wave;
    osc.frequency.setValueAtTime(from, t0);
    if (to !== from) osc.frequency.exponentialRampToValueAtTime(Math.max(40, to), t0 + seconds);
    const gain = c.createGain();
    gain.gain.setValueAtTime(0.0001, t0);
    gain.gain.linearRampToValueAtTime(volume, t0 + 0.008);
    gain.gain.exponentialRampToValueAtTime(0.0001, t0 + seconds);
    osc.connect(gain);
    gain.connect(master);
    osc.start(t0);
    osc.stop(t0 + seconds + 0.015);
    return delay + seconds + 0.015;
  }

  function play(tones) {
    const c = audio();
    if (!c) return;
    let seconds = 0;
    try {
      for (const t of tones) seconds = Math.max(seconds, tone(c, t));
    } catch {
      /* a node the audio system refused: this sound is skipped */
    }
    suspendAfter(seconds);
  }

  function playKey(label) {
    if (!enabled) return;
    const t = now();
    if (t - lastKeyAt < KEY_MIN_GAP_MS) return;
    lastKeyAt = t;
    const c = audio();
    if (!c) return;
    const s = keySound(label);
    let seconds = NOISE_SECONDS;
    try {
      seconds = Math.max(seconds, tone(c, s.tone));
      const t0 = c.currentTime;
      const src = c.createBufferSource();
      src.buffer = noise;
      const band = c.createBiquadFilter();
      band.type = 'bandpass';
      band.frequency.value = s.noise.frequency;
      band.Q.value = s.noise.q;
      const gain = c.createGain();
      gain.gain.setValueAtTime(s.noise.gain, t0);
      gain.gain.exponentialRampToValueAtTime(0.001, t0 + s.noise.seconds);
      src.connect(band);
      band.connect(gain);
      gain.connect(master);
      src.start(t0);
    } catch {
      /* skipped */
    }
    suspendAfter(seconds);
  }

  return {
    isEnabled: () => enabled,
    setEnabled(flag) {
      enabled = !!flag;
      if (!enabled) suspend();
    },
    playKey,
    playPet: () => play(SOUNDS.pet),
    playAiWait: () => play(SOUNDS.aiWait),
    playAiDone: () => play(SOUNDS.aiDone),
    playGrumpy: () => play(SOUNDS.grumpy),
  };
}
