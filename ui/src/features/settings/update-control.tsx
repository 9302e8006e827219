// "Buscar actualizaciones" and what follows it: the check with its spinner, "Estás al día", the
// offered version with "Instalar y reiniciar", the download's progress and the restart; or why
// nothing can be offered here (updates off in this install, or updates arriving through the package
// manager or by other means).

import { CircleCheck, CircleOff, Download, RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Spinner } from '../../components/spinner';
import { checkOnce, downloadShare, downloadText, installAndRestart, type UpdatePhase } from '../../lib/updater';

const BUTTON =
  'flex shrink-0 items-center gap-1.5 rounded-lg border border-border bg-surface-hover px-3 py-1.5 text-sm text-text-primary hover:bg-border disabled:cursor-not-allowed disabled:opacity-50';

// Why nothing can be offered here, by the shell's answer.
const UNAVAILABLE = {
  off: 'Las actualizaciones están desactivadas en esta instalación',
  package: 'Las actualizaciones de esta instalación llegan por el gestor de paquetes',
  elsewhere: 'Las actualizaciones de esta instalación llegan por otra vía',
} as const;

export function UpdateControl() {
  const [phase, setPhase] = useState<UpdatePhase>({ kind: 'idle' });
  // Answers that arrive after the view closed are dropped.
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);
  const show = (next: UpdatePhase) => open.current && setPhase(next);

  const check = async () => {
    show({ kind: 'checking' });
    show(await checkOnce());
  };

  if (phase.kind === 'offered') {
    return (
      <div className="flex items-center gap-3">
        <span className="text-sm text-text-primary" data-testid="update-status">
          Versión {phase.offer.version} disponible
        </span>
        <button
          type="button"
          onClick={() => void installAndRestart(phase.offer, show)}
          className="flex shrink-0 items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover"
        >
          <Download size={14} />
          Instalar y reiniciar
        </button>
      </div>
    );
  }

  if (phase.kind === 'installing' || phase.kind === 'restarting') {
    const share = phase.kind === 'installing' ? downloadShare(phase.received, phase.total) : 1;
    const text = phase.kind === 'installing' ? downloadText(phase.received, phase.total) : 'Reiniciando…';
    return (
      <div className="flex w-48 shrink-0 flex-col gap-1.5" data-testid="update-progress">
        <span className="flex items-center gap-2 text-xs text-text-secondary" data-testid="update-status">
          <Spinner size={12} />
          {text}
        </span>
        <div
          role="progressbar"
          aria-label={`Versión ${phase.offer.version}`}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={share === null ? undefined : Math.round(share * 100)}
          className="h-1.5 overflow-hidden rounded-full bg-surface-hover"
        >
          <div
            className={`h-full rounded-full bg-accent ${share === null ? 'w-1/3 animate-pulse' : ''}`}
            style={share === null ? undefined : { width: `${share * 100}%` }}
          />
        </div>
      </div>
    );
  }

  const checking = phase.kind === 'checking';
  const unavailable =
    phase.kind === 'off' || phase.kind === 'package' || phase.kind === 'elsewhere' ? UNAVAILABLE[phase.kind] : null;
  return (
    <div className="flex items-center gap-3">
      {phase.kind === 'upToDate' && (
        <span className="flex items-center gap-1.5 text-sm text-success" data-testid="update-status">
          <CircleCheck size={14} />
          Estás al día
        </span>
      )}
      {unavailable && (
        <span className="flex items-center gap-1.5 text-xs text-text-secondary">
          <CircleOff size={14} className="shrink-0" />
          <span className="max-w-44" data-testid="update-status">
            {unavailable}
          </span>
        </span>
      )}
      {phase.kind === 'failed' && (
        <span className="text-sm text-error" data-testid="update-status">
          {phase.step === 'check' ? 'No se pudo buscar actualizaciones' : 'No se pudo instalar la actualización'}
        </span>
      )}
      <button type="button" onClick={() => void check()} disabled={checking} aria-busy={checking} className={BUTTON}>
        <RefreshCw size={14} className={checking ? 'animate-spin' : ''} />
        {checking ? 'Buscando…' : 'Buscar actualizaciones'}
      </button>
    </div>
  );
}
