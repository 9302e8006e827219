// Pieces every console view draws: its loading line, its failure card with a retry, its empty
// state, and the look of its buttons and fields.

import { AlertTriangle, RefreshCw } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { Spinner } from '../components/spinner';
import { consoleErrorText } from './api';

export function Loading({ text }: { text: string }) {
  return (
    <div className="flex items-center gap-3 py-6 text-sm text-text-secondary" data-testid="loading">
      <Spinner size={16} />
      {text}
    </div>
  );
}

export function ErrorCard({ title, error, onRetry }: { title: string; error: unknown; onRetry?: () => void }) {
  return (
    <div
      className="max-w-xl rounded-xl border border-red-400/30 bg-red-400/10 p-4"
      role="alert"
      data-testid="console-error"
    >
      <div className="flex items-center gap-2 text-red-400">
        <AlertTriangle size={18} />
        <span className="font-medium">{title}</span>
      </div>
      <p className="mt-2 text-xs text-text-secondary">{consoleErrorText(error)}</p>
      {onRetry && (
        <button type="button" onClick={onRetry} className={`mt-3 ${SECONDARY_BUTTON}`}>
          <RefreshCw size={14} /> Reintentar
        </button>
      )}
    </div>
  );
}

/** A failed action's sentence under the form or row it came from. */
export function ActionError({ error }: { error: unknown }) {
  if (error === null) return null;
  return (
    <p className="mt-2 text-sm text-red-400" role="alert" data-testid="action-error">
      {consoleErrorText(error)}
    </p>
  );
}

export function Empty({ children }: { children: ReactNode }) {
  return (
    <p className="px-4 py-8 text-center text-sm text-text-secondary" data-testid="empty">
      {children}
    </p>
  );
}

export const PRIMARY_BUTTON =
  'flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover disabled:opacity-50';
export const SECONDARY_BUTTON =
  'flex items-center gap-1.5 rounded-lg border border-border bg-surface px-3 py-1.5 text-sm text-text-primary hover:bg-surface-hover disabled:opacity-50';
export const DANGER_BUTTON =
  'flex items-center gap-1.5 rounded-lg bg-red-400/10 px-3 py-1.5 text-sm text-red-400 hover:bg-red-400/20 disabled:opacity-50';
export const FIELD =
  'w-full rounded-lg border border-border bg-bg px-3 py-1.5 text-sm text-text-primary placeholder:text-text-secondary focus:border-accent focus:outline-none';

/** Logs a failed load for whoever reads the browser's console; the view shows the Spanish text. */
export const logFailure = (what: string) => (error: unknown) => console.error(`Failed to load ${what}:`, error);

/**
 * A change the owner starts from a form or a row: whether it is under way and how it last
 * failed. `run` resolves true when the change went through.
 */
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const run = async (change: () => Promise<unknown>): Promise<boolean> => {
    setBusy(true);
    setError(null);
    try {
      await change();
      return true;
    } catch (failure) {
      setError(failure);
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, run };
}
