// The pieces every Settings section is built from: the headed card, its rows and buttons, and
// the two-second "Guardado" mark.

import { CircleCheck, type LucideIcon } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';

const SAVED_FOR_MS = 2_000;

/** A "saved" mark that fades after two seconds; one still showing when the view closes is dropped. */
export function useSavedMark(): [boolean, () => void] {
  const [saved, setSaved] = useState(false);
  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), SAVED_FOR_MS);
    return () => clearTimeout(timer);
  }, [saved]);
  return [saved, () => setSaved(true)];
}

export function Section({
  icon: Icon,
  color,
  title,
  children,
}: {
  icon: LucideIcon;
  color: string;
  title: string;
  children: ReactNode;
}) {
  return (
    <section>
      <h2 className="mb-3 flex items-center gap-2 text-base font-semibold text-text-primary">
        <Icon size={18} className={color} />
        {title}
      </h2>
      <div className="divide-y divide-border rounded-xl border border-border bg-surface">{children}</div>
    </section>
  );
}

export function Row({ children }: { children: ReactNode }) {
  return <div className="flex items-center gap-3 p-4">{children}</div>;
}

// A row's heading with its current value on the right.
export function ValueHeading({
  icon,
  title,
  line,
  testId,
  value,
}: {
  icon: LucideIcon;
  title: string;
  line: string;
  testId: string;
  value: string;
}) {
  return (
    <div className="flex items-center justify-between">
      <RowText icon={icon} title={title} line={line} />
      <span className="font-mono text-sm text-accent" data-testid={testId}>
        {value}
      </span>
    </div>
  );
}

export function RowText({
  icon: Icon,
  iconColor = 'text-text-secondary',
  title,
  line,
}: {
  icon: LucideIcon;
  iconColor?: string;
  title: string;
  line: string;
}) {
  return (
    <div className="flex flex-1 items-start gap-3">
      <Icon size={18} className={`mt-0.5 shrink-0 ${iconColor}`} />
      <div>
        <div className="text-sm font-medium text-text-primary">{title}</div>
        <div className="text-xs text-text-secondary">{line}</div>
      </div>
    </div>
  );
}

export function SaveButton({
  saved,
  disabled,
  onClick,
  icon,
  label,
}: {
  saved: boolean;
  disabled: boolean;
  onClick: () => void;
  icon?: ReactNode;
  label: string;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className={`flex shrink-0 items-center gap-1.5 rounded-lg px-3 py-1.5 text-sm transition-colors disabled:opacity-50 ${
        saved ? 'bg-success/20 text-success' : 'bg-accent text-white hover:bg-accent-hover'
      }`}
    >
      {saved ? <CircleCheck size={14} /> : icon}
      {saved ? 'Guardado' : label}
    </button>
  );
}
