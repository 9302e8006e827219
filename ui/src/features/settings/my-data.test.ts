import { describe, expect, it } from 'vitest';
import { exportFileName, exportPercent } from './my-data';

describe('my data', () => {
  it('names the export after the local date', () => {
    expect(exportFileName(new Date(2025, 2, 14, 23, 30))).toBe('orbanel-mis-datos-2025-03-14.zip');
  });

  it.each([
    [{ done: 0, total: 0 }, 100],
    [{ done: 0, total: 10 }, 0],
    [{ done: 5, total: 10 }, 50],
    [{ done: 2, total: 3 }, 66],
    [{ done: 12, total: 10 }, 100],
  ])('shows %o as %i %%', (progress, percent) => {
    expect(exportPercent(progress)).toBe(percent);
  });
});
