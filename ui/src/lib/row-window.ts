// Which rows of a long list to draw: only those in or near the visible part of the scrolling
// area, with empty space standing in for the rest so that the scroll bar keeps the list's full
// length. A day of thousands of blocks then costs what a screenful costs.

export interface RowWindow {
  /** First row drawn. */
  first: number;
  /** One past the last row drawn. */
  end: number;
  /** Space above the first row drawn: the rows before it and their gaps. */
  before: number;
  /** Space below the last row drawn. */
  after: number;
}

/**
 * `heights` are the rows' heights (measured, or an estimate for rows never drawn), `gap` the space
 * between two rows, `viewTop` and `viewBottom` the visible part in the list's own coordinates
 * (0 is the list's top edge), `overscan` how many rows to draw beyond it on each side.
 */
export function rowWindow(
  heights: readonly number[],
  gap: number,
  viewTop: number,
  viewBottom: number,
  overscan: number,
): RowWindow {
  const count = heights.length;
  if (count === 0) return { first: 0, end: 0, before: 0, after: 0 };
  const tops = new Array<number>(count);
  let top = 0;
  for (let i = 0; i < count; i++) {
    tops[i] = top;
    top += heights[i] + gap;
  }
  const total = top - gap;
  let first = tops.findIndex((rowTop, i) => rowTop + heights[i] >= viewTop);
  if (first < 0) first = count - 1; // scrolled past the end (the list shrank meanwhile)
  let end = tops.findIndex((rowTop) => rowTop > viewBottom);
  if (end < 0) end = count;
  first = Math.max(0, first - overscan);
  end = Math.max(Math.min(count, end + overscan), first + 1);
  return { first, end, before: tops[first], after: total - (tops[end - 1] + heights[end - 1]) };
}
