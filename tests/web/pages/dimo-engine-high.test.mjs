import test from 'node:test';
import { runDimoScenario } from '../support/dimo-scenario.js';

test('dimo engine at perf=high: paws, settling, work mouse, strike, pokes, sleep, hit shapes, 100 mounts without leaks', { timeout: 420000 }, () =>
  runDimoScenario('high', { mounts: 100 }));
