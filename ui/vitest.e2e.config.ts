import { defineConfig } from 'vitest/config';

// Browser tests: the built page in Debian's Chromium. One file at a time, the machine is small.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // The machine may be busy: give the page time before a polled assertion gives up.
    expect: { poll: { timeout: 20_000, interval: 100 } },
  },
});
