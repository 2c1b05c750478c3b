import test from 'node:test';
import { runPlushScenario } from '../support/plush-scenario.js';

test('plush characters at perf=low: poses, settling, own moves, pictures, disposal', { timeout: 600000 }, () => runPlushScenario('low'));
