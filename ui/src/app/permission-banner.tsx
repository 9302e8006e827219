import { MonitorX, X } from 'lucide-react';
import { useState } from 'react';
import { requestScreenRecordingAccess } from '../lib/bridge';

export const BANNER_DISMISSED_KEY = 'screenPermBannerDismissed';

function readDismissed(): boolean {
  try {
    return localStorage.getItem(BANNER_DISMISSED_KEY) === '1';
  } catch {
    return false;
  }
}

/** Shown while screen recording is known to be refused, until the user closes it for good. */
export function PermissionBanner({ denied }: { denied: boolean }) {
  const [dismissed, setDismissed] = useState(readDismissed);
  if (!denied || dismissed) return null;

  const dismiss = () => {
    try {
      localStorage.setItem(BANNER_DISMISSED_KEY, '1');
    } catch {
      // Storage unavailable: hidden for this run only.
    }
    setDismissed(true);
  };

  const request = () => {
    requestScreenRecordingAccess().catch((error: unknown) =>
      console.error('Failed to request screen recording access:', error),
    );
  };

  return (
    <div
      role="alert"
      data-testid="permission-banner"
      className="flex shrink-0 items-center gap-3 border-b border-warning/30 bg-warning/10 px-6 py-3 text-sm text-text-primary"
    >
      <MonitorX size={18} className="shrink-0 text-warning" />
      <p className="flex-1">
        Sin el permiso de <strong>Grabación de pantalla</strong> tu tiempo se registra igual, pero no se
        clasifica por cliente ni se detectan las videollamadas del navegador. Es opcional — tú decides.
      </p>
      <button
        type="button"
        onClick={request}
        className="shrink-0 rounded-lg bg-warning px-3 py-1.5 text-xs font-semibold text-bg transition-colors hover:bg-warning/90"
      >
        Conceder permiso
      </button>
      <button
        type="button"
        onClick={dismiss}
        title="No volver a mostrar"
        aria-label="No volver a mostrar"
        className="shrink-0 rounded-md p-1 text-text-secondary transition-colors hover:bg-surface-hover hover:text-text-primary"
      >
        <X size={16} />
      </button>
    </div>
  );
}
