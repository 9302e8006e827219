import { useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

/** Room kept between the tooltip and the figure, and between the tooltip and the window's edges. */
const GAP_PX = 4;
const EDGE_PX = 8;

/**
 * A figure that says what it measures: the explanation shows beside it on hover and on keyboard
 * focus, and screen readers read it as the figure's description. The explanation is placed on
 * the window itself, inside its edges: a scrolling table around the figure neither cuts it nor
 * grows to make room for it, and while hidden it takes no room at all.
 */
export function Explained({
  explanation,
  className = '',
  children,
}: {
  explanation: string;
  className?: string;
  children: ReactNode;
}) {
  const id = useId();
  const anchor = useRef<HTMLDivElement>(null);
  const tip = useRef<HTMLSpanElement>(null);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const open = hovered || focused;

  // Under the figure, moved left to stay inside the window, and above it when there is no room below.
  useLayoutEffect(() => {
    if (!open || !anchor.current || !tip.current) {
      setPlace(null);
      return;
    }
    const figure = anchor.current.getBoundingClientRect();
    const box = tip.current.getBoundingClientRect();
    const left = Math.max(EDGE_PX, Math.min(figure.left, window.innerWidth - EDGE_PX - box.width));
    const below = figure.bottom + GAP_PX;
    const top = below + box.height <= window.innerHeight - EDGE_PX ? below : figure.top - GAP_PX - box.height;
    setPlace({ left, top: Math.max(EDGE_PX, top) });
  }, [open]);

  return (
    <div
      ref={anchor}
      tabIndex={0}
      aria-describedby={id}
      data-testid="explained"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={(event) => setFocused(event.currentTarget.matches(':focus-visible'))}
      onBlur={() => setFocused(false)}
      className={`relative focus:outline-none focus-visible:ring-2 focus-visible:ring-accent/60 ${className}`}
    >
      {children}
      <span
        ref={tip}
        id={id}
        role="tooltip"
        hidden={!open}
        style={place ? { left: place.left, top: place.top } : { left: 0, top: 0, visibility: 'hidden' }}
        className="pointer-events-none fixed z-50 w-max max-w-60 rounded-md border border-border bg-surface-hover px-2 py-1 text-left text-xs font-normal normal-case tracking-normal text-text-primary shadow-lg"
      >
        {explanation}
      </span>
    </div>
  );
}
