import test from 'node:test';
import { runDollScenario } from '../support/doll-scenario.js';

test('doll engine at perf=low: the same scenario on the light meshes', { timeout: 300000 }, () => runDollScenario('low'));
