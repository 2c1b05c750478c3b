import test from 'node:test';
import { runDollScenario } from '../support/doll-scenario.js';

test('doll engine at perf=high: paws and slide, settling, ear on the mouse, strike, pokes, sleep, an hour idle, 100 mounts without leaks', { timeout: 420000 }, () =>
  runDollScenario('high', { mounts: 100 }));
