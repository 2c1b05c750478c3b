import test from 'node:test';
import { runPlushScenario, runPlushSwitches } from '../support/plush-scenario.js';

test('plush characters at perf=high: poses, settling, own moves, hours of use, pictures, disposal', { timeout: 900000 }, () =>
  runPlushScenario('high', { soakHours: true }));

test('plush characters: 100 engine switches leave nothing behind', { timeout: 600000 }, () => runPlushSwitches('high'));
