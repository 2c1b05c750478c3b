import test from 'node:test';
import { runDimoScenario } from '../support/dimo-scenario.js';

test('dimo engine at perf=low: paws, settling, work mouse, strike, pokes, sleep, hit shapes, disposal', { timeout: 300000 }, () =>
  runDimoScenario('low', { mounts: 3 }));
