import test from 'node:test';
import { runCapybaraScenario } from '../support/capybara-scenario.js';

test('capybara engine at perf=low: poses, quiet settling, lounge hit shape, snapshot', { timeout: 240000 }, () =>
  runCapybaraScenario('low'));
