import test from 'node:test';
import { runCapybaraScenario } from '../support/capybara-scenario.js';

test('capybara engine at perf=high: poses, quiet settling, lounge hit shape, snapshot', { timeout: 240000 }, () =>
  runCapybaraScenario('high'));
