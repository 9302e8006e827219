import type { LucideIcon } from 'lucide-react';
import { initials } from '../lib/member';

/** The sidebar's head: the "OT" mark, the product's name and, under it, which program this is. */
export function Brand({ subtitle }: { subtitle: string }) {
  return (
    <div className="flex h-16 shrink-0 items-center gap-3 border-b border-border px-4">
      <div className="flex h-8 w-8 items-center justify-center rounded-lg bg-accent text-sm font-bold text-white">
        OT
      </div>
      <div className="leading-tight">
        <div className="text-sm font-semibold text-text-primary">Orbanel</div>
        <div className="text-micro text-text-secondary">{subtitle}</div>
      </div>
    </div>
  );
}

/** One entry of a sidebar's navigation; the current one is tinted and marked for screen readers. */
export function NavButton({
  icon: Icon,
  label,
  current,
  onClick,
}: {
  icon: LucideIcon;
  label: string;
  current: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      aria-current={current ? 'page' : undefined}
      onClick={onClick}
      className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm transition-colors ${
        current ? 'bg-accent/15 text-accent' : 'text-text-secondary hover:bg-surface-hover hover:text-text-primary'
      }`}
    >
      <Icon size={18} />
      <span className="flex-1">{label}</span>
      {current && <span className="h-1.5 w-1.5 rounded-full bg-accent" />}
    </button>
  );
}

/** Who is signed in, at a sidebar's foot: initials in a circle, the name and the role's label. */
export function PersonCard({ name, role, testId }: { name: string; role: string; testId?: string }) {
  return (
    <div className="flex min-w-0 items-center gap-3 px-1 py-1" data-testid={testId}>
      <div className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-accent/20 text-xs font-semibold text-accent">
        {initials(name)}
      </div>
      <div className="min-w-0">
        <div className="truncate text-sm font-medium text-text-primary" title={name}>
          {name}
        </div>
        <div className="text-mini text-text-secondary">{role}</div>
      </div>
    </div>
  );
}
