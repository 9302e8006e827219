import { ArrowRight, Check, KeyRound, Server, type LucideIcon } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { agency } from '../../lib/agency';
import { connectDevice, readConnectInput } from './connect';

const FIELD_CLASS =
  'w-full rounded-lg border border-border bg-surface-hover px-3 py-2.5 font-mono text-sm text-text-primary ' +
  'placeholder:text-text-secondary/50 transition-colors focus:border-accent focus:outline-none disabled:opacity-60';

function Field({ icon: Icon, label, children }: { icon: LucideIcon; label: string; children: ReactNode }) {
  return (
    <label className="mb-4 block">
      <span className="mb-1.5 flex items-center gap-1.5 text-xs font-semibold uppercase text-text-secondary">
        <Icon size={12} /> {label}
      </span>
      {children}
    </label>
  );
}

interface ConnectionScreenProps {
  /** What the server field holds at first; empty shows the agency's server as the placeholder. */
  address: string;
  onConnected: () => void;
  /** Given when the device is already connected: back to the main layout with nothing changed. */
  onCancel?: () => void;
}

/** Server address and device token, checked against the server by the tracker. */
export function ConnectionScreen({ address, onConnected, onCancel }: ConnectionScreenProps) {
  const [server, setServer] = useState(address);
  const [token, setToken] = useState('');
  const [error, setError] = useState('');
  const [connecting, setConnecting] = useState(false);

  const connect = async () => {
    if (connecting) return;
    const input = readConnectInput(server, token);
    if (!input.ok) {
      setError(input.error);
      return;
    }
    setConnecting(true);
    setError('');
    const failure = await connectDevice(input.request);
    setConnecting(false);
    if (failure === null) onConnected();
    else setError(failure);
  };

  const blocked = connecting || token.trim() === '';

  return (
    <div className="flex h-full items-center justify-center overflow-y-auto bg-bg p-6">
      <div className="w-full max-w-md rounded-2xl border border-border bg-surface p-8 shadow-2xl">
        <div className="mb-4 flex items-center gap-3">
          <div className="flex h-10 w-10 items-center justify-center rounded-lg bg-accent/15 text-accent">
            <KeyRound size={20} />
          </div>
          <h1 className="text-xl font-bold text-text-primary">Conecta tu Orbanel Tracker</h1>
        </div>
        <p className="mb-6 text-sm text-text-secondary">
          Pega el <strong className="text-text-primary">token</strong> de este ordenador: te lo da el administrador de
          tu agencia o, con el servidor en este mismo ordenador, lo escribe <code>./scripts/run</code> la primera vez
          que arranca. Se guarda solo aquí; nadie más lo ve.
        </p>

        <Field icon={Server} label="Servidor">
          <input
            type="text"
            name="server"
            value={server}
            placeholder={agency.defaultApiUrl}
            onChange={(event) => setServer(event.target.value)}
            disabled={connecting}
            spellCheck={false}
            autoComplete="off"
            className={FIELD_CLASS}
          />
        </Field>

        <Field icon={KeyRound} label="Token">
          <input
            type="password"
            name="token"
            value={token}
            placeholder={agency.tokenPlaceholder}
            onChange={(event) => setToken(event.target.value)}
            onKeyDown={(event) => {
              // Also reached with a blank token, which the disabled button cannot submit.
              if (event.key === 'Enter') void connect();
            }}
            disabled={connecting}
            spellCheck={false}
            autoComplete="off"
            className={FIELD_CLASS}
          />
        </Field>

        {error !== '' && (
          <div
            role="alert"
            className="mb-4 rounded-lg border border-red-400/30 bg-red-400/10 px-3 py-2 text-sm text-red-400"
          >
            {error}
          </div>
        )}

        <button
          type="button"
          onClick={() => void connect()}
          disabled={blocked}
          className={`flex w-full items-center justify-center gap-2 rounded-lg px-4 py-2.5 text-sm font-semibold transition-colors ${
            blocked
              ? 'cursor-not-allowed bg-surface-hover text-text-secondary'
              : 'bg-accent text-white hover:bg-accent-hover'
          }`}
        >
          {connecting ? (
            <>
              <span className="inline-block h-4 w-4 animate-spin rounded-full border-2 border-white border-t-transparent" />
              Conectando…
            </>
          ) : (
            <>
              <Check size={16} />
              Conectar y empezar
              <ArrowRight size={16} />
            </>
          )}
        </button>

        {onCancel && (
          <button
            type="button"
            onClick={onCancel}
            disabled={connecting}
            className="mt-2 w-full rounded-lg px-4 py-2 text-sm text-text-secondary transition-colors hover:bg-surface-hover disabled:opacity-60"
          >
            Cancelar
          </button>
        )}

        <p className="mt-4 text-center text-xs text-text-secondary">
          ¿No tienes token? Pídeselo al administrador de tu agencia.
        </p>
      </div>
    </div>
  );
}
