// Marks in the page's performance timeline that the start-up benchmark reads through the window
// process: when the first round of today's data was asked for, when it arrived, and when its
// rows were painted.
// Each is set once per page load and costs nothing when nobody reads it.

export const DAY_REQUEST_MARK = 'orbanel:day-request';
export const DAY_DATA_MARK = 'orbanel:day-data';
export const DAY_DRAWN_MARK = 'orbanel:day-drawn';

export function markOnce(name: string): void {
  if (typeof performance === 'undefined' || performance.getEntriesByName(name, 'mark').length > 0) return;
  performance.mark(name);
}

/** Resolves once the frame being prepared now has been painted (two animation frames on). */
export function afterPaint(): Promise<void> {
  if (typeof requestAnimationFrame === 'undefined') return Promise.resolve();
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}

/** Marks `name` once the frame being prepared now has been painted (two animation frames on). */
export function markAfterPaint(name: string): void {
  if (typeof requestAnimationFrame === 'undefined') return;
  requestAnimationFrame(() => requestAnimationFrame(() => markOnce(name)));
}
