import type { HTMLAttributes, ReactNode } from 'react';

/** Width caps of the views that use the common frame. */
export type FrameWidth = 'narrow' | 'medium' | 'wide';

const WIDTH_CLASS: Record<FrameWidth, string> = {
  narrow: 'max-w-3xl', // 48 rem
  medium: 'max-w-4xl', // 56 rem
  wide: 'max-w-5xl', // 64 rem
};

export function ViewHeader({ title, subtitle, aside }: { title: string; subtitle?: ReactNode; aside?: ReactNode }) {
  return (
    <header className="mb-8 flex items-start justify-between gap-4">
      <div>
        <h1 className="text-2xl font-semibold text-text-primary">{title}</h1>
        {subtitle !== undefined && <p className="mt-1 text-sm text-text-secondary">{subtitle}</p>}
      </div>
      {aside}
    </header>
  );
}

export function ViewFrame({ width, children }: { width: FrameWidth; children: ReactNode }) {
  return <div className={`mx-auto w-full p-8 ${WIDTH_CLASS[width]}`}>{children}</div>;
}

/** Surface box with 12 px corners, a border and 16 px of inner space. */
export function Card({ className = '', children, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return (
    <div {...rest} className={`rounded-xl border border-border bg-surface p-4 ${className}`}>
      {children}
    </div>
  );
}
