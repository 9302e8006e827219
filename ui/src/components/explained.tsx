import { useId, type ReactNode } from 'react';

/**
 * A figure that says what it measures: the explanation shows beside it on hover and on keyboard
 * focus, and screen readers read it as the figure's description.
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
  return (
    <div
      tabIndex={0}
      aria-describedby={id}
      data-testid="explained"
      className={`group/explained relative focus:outline-none focus-visible:ring-2 focus-visible:ring-accent/60 ${className}`}
    >
      {children}
      <span
        id={id}
        role="tooltip"
        className="pointer-events-none invisible absolute top-full left-0 z-30 mt-1 w-max max-w-60 rounded-md border border-border bg-surface-hover px-2 py-1 text-xs font-normal normal-case tracking-normal text-text-primary opacity-0 shadow-lg transition-opacity group-hover/explained:visible group-hover/explained:opacity-100 group-focus-visible/explained:visible group-focus-visible/explained:opacity-100"
      >
        {explanation}
      </span>
    </div>
  );
}
