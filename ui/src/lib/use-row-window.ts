// Draws only the rows of a long list that are in or near view (see row-window.ts). The list
// scrolls with its nearest scrolling ancestor; each drawn row's height is measured and kept by
// key, so rows of unusual height move the rows below them to the right place.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { rowWindow, type RowWindow } from './row-window';

export interface RowWindowOptions {
  /** Height assumed for a row never drawn. */
  estimate: number;
  /** Space between two rows (the list's own gap). */
  gap: number;
  /** Rows drawn beyond the visible part on each side. */
  overscan: number;
}

export interface RowWindowState extends RowWindow {
  /** The list element's ref. */
  listRef: (element: HTMLElement | null) => void;
  /** The ref of the drawn row with this key: its height is measured while it is drawn. */
  measure: (key: string) => (element: HTMLElement | null) => void;
}

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

export function useRowWindow(keys: readonly string[], options: RowWindowOptions): RowWindowState {
  const { estimate, gap, overscan } = options;
  const heights = useRef(new Map<string, number>());
  const [list, setList] = useState<HTMLElement | null>(null);
  // The visible part in the list's coordinates; until it is known, the window's height from the top.
  const [view, setView] = useState(() => ({
    top: 0,
    bottom: typeof window === 'undefined' ? 1000 : window.innerHeight,
  }));
  const [measured, setMeasured] = useState(0);

  const update = useCallback(() => {
    if (!list) return;
    const scroller = scrollingAncestor(list);
    const listTop = list.getBoundingClientRect().top;
    const area = scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const top = area.top - listTop;
    const bottom = area.bottom - listTop;
    setView((old) => (old.top === top && old.bottom === bottom ? old : { top, bottom }));
  }, [list]);

  useLayoutEffect(() => {
    if (!list) return;
    update();
    const scroller = scrollingAncestor(list) ?? window;
    scroller.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    return () => {
      scroller.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
    };
  }, [list, update]);

  // One observer for every drawn row; a height that changed redraws the window.
  const observer = useMemo(
    () =>
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver((entries) => {
            let changed = false;
            for (const entry of entries) {
              const key = (entry.target as HTMLElement).dataset.rowKey;
              const height = (entry.target as HTMLElement).offsetHeight;
              if (key !== undefined && height > 0 && heights.current.get(key) !== height) {
                heights.current.set(key, height);
                changed = true;
              }
            }
            if (changed) setMeasured((n) => n + 1);
          }),
    [],
  );
  useEffect(() => () => observer?.disconnect(), [observer]);

  const refs = useRef(new Map<string, (element: HTMLElement | null) => void>());
  const measure = useCallback(
    (key: string) => {
      let ref = refs.current.get(key);
      if (!ref) {
        let current: HTMLElement | null = null;
        ref = (element: HTMLElement | null) => {
          if (current) observer?.unobserve(current);
          current = element;
          if (element) {
            element.dataset.rowKey = key;
            observer?.observe(element);
          }
        };
        refs.current.set(key, ref);
      }
      return ref;
    },
    [observer],
  );

  const range = useMemo(
    () =>
      rowWindow(
        keys.map((key) => heights.current.get(key) ?? estimate),
        gap,
        view.top,
        view.bottom,
        overscan,
      ),
    // `measured` counts the height changes kept in the ref.
    [keys, estimate, gap, overscan, view, measured],
  );
  return { ...range, listRef: setList, measure };
}
