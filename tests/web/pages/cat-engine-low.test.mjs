import test from 'node:test';
import { runCatScenario } from '../support/cat-scenario.js';

test('cat engine at perf=low: paws, settling, hours of input, sleep, shield, hit test, pictures', { timeout: 300000 }, () =>
  runCatScenario('low'));
