import { describe, expect, it } from 'vitest';
import { rowWindow } from './row-window';

const rows = (count: number, height = 50) => new Array<number>(count).fill(height);

describe('rowWindow', () => {
  const cases = [
    {
      name: 'the top of a long list: a screenful and the overscan, the rest as space below',
      heights: rows(3000),
      gap: 10,
      view: [0, 600],
      overscan: 2,
      // rows start every 60 px; 600 px show rows 0..10 (row 10 starts at 600)
      want: { first: 0, end: 13, before: 0, after: 3000 * 60 - 10 - (12 * 60 + 50) },
    },
    {
      name: 'scrolled into the middle: space above stands for the rows skipped',
      heights: rows(3000),
      gap: 10,
      view: [6000, 6600],
      overscan: 2,
      want: { first: 98, end: 113, before: 98 * 60, after: 3000 * 60 - 10 - (112 * 60 + 50) },
    },
    {
      name: 'the bottom: no space below',
      heights: rows(100),
      gap: 10,
      view: [5390, 5990],
      overscan: 2,
      want: { first: 87, end: 100, before: 87 * 60, after: 0 },
    },
    {
      name: 'a short list is drawn whole',
      heights: rows(3),
      gap: 8,
      view: [0, 800],
      overscan: 5,
      want: { first: 0, end: 3, before: 0, after: 0 },
    },
    {
      name: 'measured heights that differ move the rows below them',
      heights: [200, 20, 20, 20, 20],
      gap: 0,
      view: [210, 230],
      overscan: 0,
      want: { first: 1, end: 3, before: 200, after: 40 },
    },
    {
      name: 'scrolled beyond the end of a list that shrank: its last row is drawn',
      heights: rows(5),
      gap: 10,
      view: [9000, 9600],
      overscan: 0,
      want: { first: 4, end: 5, before: 240, after: 0 },
    },
    {
      name: 'no rows',
      heights: [],
      gap: 8,
      view: [0, 600],
      overscan: 3,
      want: { first: 0, end: 0, before: 0, after: 0 },
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const got = rowWindow(c.heights, c.gap, c.view[0], c.view[1], c.overscan);
      expect(got).toEqual(c.want);
      // The drawn rows and the two spaces always add up to the whole list.
      if (c.heights.length > 0) {
        const drawn =
          c.heights.slice(got.first, got.end).reduce((a, b) => a + b, 0) + (got.end - got.first - 1) * c.gap;
        const whole = c.heights.reduce((a, b) => a + b, 0) + (c.heights.length - 1) * c.gap;
        expect(got.before + drawn + got.after).toBe(whole);
      }
    });
  }
});
