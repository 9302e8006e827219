import type { ReactNode } from 'react';

/**
 * How a pill shows whether it is chosen. Each look keeps the size and fill of the place it sits
 * in: a small tinted filter beside other controls, a segment of a framed bar, or a free pill on
 * the page or on a card (where the others need a lighter fill to show at all).
 */
export type PillLook = 'tinted' | 'segment' | 'filled' | 'filled-on-card';

const LOOKS: Record<PillLook, { shape: string; chosen: string; other: string }> = {
  tinted: {
    shape: 'rounded-md px-2.5 py-1 text-xs',
    chosen: 'bg-accent/20 text-accent',
    other: 'text-text-secondary hover:text-text-primary',
  },
  segment: {
    shape: 'rounded-md px-3 py-1.5 text-xs font-medium',
    chosen: 'bg-accent text-white',
    other: 'text-text-secondary hover:text-text-primary',
  },
  filled: {
    shape: 'rounded-lg px-3 py-1.5 text-sm',
    chosen: 'bg-accent text-white',
    other: 'bg-surface text-text-secondary hover:text-text-primary',
  },
  'filled-on-card': {
    shape: 'rounded-lg px-3 py-1.5 text-sm',
    chosen: 'bg-accent text-white',
    other: 'bg-surface-hover text-text-secondary hover:text-text-primary',
  },
};

/** A button that is on or off; assistive technology hears it as pressed or not. */
export function Pill({
  look,
  chosen,
  onClick,
  children,
}: {
  look: PillLook;
  chosen: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  const { shape, chosen: on, other } = LOOKS[look];
  return (
    <button
      type="button"
      aria-pressed={chosen}
      onClick={onClick}
      className={`${shape} transition-colors ${chosen ? on : other}`}
    >
      {children}
    </button>
  );
}

export interface PillOption<T> {
  id: T;
  label: ReactNode;
}

/** A row of pills of which one is chosen: a filter, a period, an interval. */
export function PillGroup<T extends string | number>({
  look,
  options,
  chosen,
  onChoose,
  label,
  className,
  leading,
}: {
  look: PillLook;
  options: readonly PillOption<T>[];
  chosen: T;
  onChoose: (id: T) => void;
  /** The group's name for assistive technology, when the view does not show one. */
  label?: string;
  className: string;
  /** Shown before the pills, inside the group (an icon). */
  leading?: ReactNode;
}) {
  return (
    <div className={className} role="group" aria-label={label}>
      {leading}
      {options.map(({ id, label: text }) => (
        <Pill key={id} look={look} chosen={chosen === id} onClick={() => onChoose(id)}>
          {text}
        </Pill>
      ))}
    </div>
  );
}
