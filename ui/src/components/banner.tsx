import { X, type LucideIcon } from 'lucide-react';
import { useState, type ReactNode } from 'react';

/**
 * A warning strip across the top of the window: an icon, what the user should know, at most one
 * thing to do about it, and a button that closes it.
 */
export function Banner({
  icon: Icon,
  testId,
  action,
  closeLabel,
  onClose,
  children,
}: {
  icon: LucideIcon;
  testId: string;
  action?: { label: string; onClick: () => void; disabled?: boolean };
  /** What closing does, as the close button's tooltip and name. */
  closeLabel: string;
  onClose: () => void;
  children: ReactNode;
}) {
  return (
    <div
      role="alert"
      data-testid={testId}
      className="flex shrink-0 items-center gap-3 border-b border-warning/30 bg-warning/10 px-6 py-3 text-sm text-text-primary"
    >
      <Icon size={18} className="shrink-0 text-warning" />
      <div className="flex-1">{children}</div>
      {action && (
        <button
          type="button"
          onClick={action.onClick}
          disabled={action.disabled}
          className="shrink-0 rounded-lg bg-warning px-3 py-1.5 text-xs font-semibold text-bg transition-colors hover:bg-warning/90 disabled:opacity-60"
        >
          {action.label}
        </button>
      )}
      <button
        type="button"
        onClick={onClose}
        title={closeLabel}
        aria-label={closeLabel}
        className="shrink-0 rounded-md p-1 text-text-secondary transition-colors hover:bg-surface-hover hover:text-text-primary"
      >
        <X size={16} />
      </button>
    </div>
  );
}

/**
 * What the user closed a banner for, kept under `key` across starts: the banner compares it
 * with its own situation. Without storage the banner stays closed for this run only.
 */
export function useBannerDismissal(key: string): [string | null, (value: string) => void] {
  const [dismissed, setDismissed] = useState(() => {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  });
  const dismiss = (value: string) => {
    try {
      localStorage.setItem(key, value);
    } catch {
      // Storage unavailable: hidden for this run only.
    }
    setDismissed(value);
  };
  return [dismissed, dismiss];
}
