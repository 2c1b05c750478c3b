// A recording stand-in for Web Audio's AudioContext: every node made, every parameter change and
// every connection is kept in `FakeAudioContext.log`. Usable from Node and, through
// addInitScript, in a page (window.__fakeAudio).
(function install(root) {
  class Param {
    constructor(node, name) {
      this.node = node;
      this.name = name;
      this.value = 0;
      this.events = [];
    }
    setValueAtTime(v, t) {
      this.events.push(['set', v, t]);
    }
    linearRampToValueAtTime(v, t) {
      this.events.push(['linear', v, t]);
    }
    exponentialRampToValueAtTime(v, t) {
      this.events.push(['exp', v, t]);
    }
  }
  class Node {
    constructor(ctx, kind, params = []) {
      this.ctx = ctx;
      this.kind = kind;
      this.targets = [];
      for (const p of params) this[p] = new Param(this, p);
      ctx.nodes.push(this);
    }
    connect(target) {
      this.targets.push(target);
      return target;
    }
    start(t) {
      this.startAt = t;
    }
    stop(t) {
      this.stopAt = t;
    }
  }
  class FakeAudioContext {
    constructor() {
      if (FakeAudioContext.failNext) {
        FakeAudioContext.failNext = false;
        throw new Error('no audio device');
      }
      this.sampleRate = 48000;
      this.currentTime = 10;
      this.state = FakeAudioContext.startSuspended ? 'suspended' : 'running';
      this.resumed = 0;
      this.suspended = 0;
      this.nodes = [];
      this.destination = { kind: 'destination' };
      FakeAudioContext.made.push(this);
    }
    resume() {
      this.resumed++;
      this.state = 'running';
      return Promise.resolve();
    }
    suspend() {
      this.suspended++;
      this.state = 'suspended';
      return Promise.resolve();
    }
    createGain() {
      return new Node(this, 'gain', ['gain']);
    }
    createOscillator() {
      return new Node(this, 'oscillator', ['frequency']);
    }
    createBiquadFilter() {
      return new Node(this, 'biquad', ['frequency', 'Q']);
    }
    createBufferSource() {
      return new Node(this, 'source');
    }
    createBuffer(channels, length, rate) {
      const data = new Float32Array(length);
      return { channels, length, rate, getChannelData: () => data };
    }
  }
  FakeAudioContext.made = [];
  FakeAudioContext.failNext = false;
  FakeAudioContext.startSuspended = false;
  root.FakeAudioContext = FakeAudioContext;
  if (typeof window !== 'undefined') {
    window.AudioContext = FakeAudioContext;
    window.__fakeAudio = FakeAudioContext;
  }
})(globalThis);
