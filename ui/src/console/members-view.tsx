import { Check, Copy, Plus } from 'lucide-react';
import { useState, type FormEvent, type ReactNode } from 'react';
import { Card, ViewFrame, ViewHeader } from '../components/view-frame';
import { avatarColor } from '../features/team/team';
import { dayMonth, clockOf } from '../lib/format';
import { initials, memberRoleLabel } from '../lib/member';
import { useBridgeQuery } from '../lib/use-bridge-query';
import { request } from './api';
import {
  useAction,
  ActionError,
  DANGER_BUTTON,
  Empty,
  ErrorCard,
  FIELD,
  Loading,
  PRIMARY_BUTTON,
  SECONDARY_BUTTON,
  logFailure,
} from './parts';
import type { ConsoleMember } from './types';

// Name and role share a cell, as version and system do, so a narrow window keeps every text whole.
const COLUMNS = 'grid grid-cols-[minmax(0,1.4fr)_80px_minmax(0,1fr)_minmax(0,1.2fr)_88px] items-center gap-3';

/** "14/12/2026 12:40" of an instant; "Nunca" when there was no contact. */
function lastSeenText(instant: string | null): string {
  if (!instant) return 'Nunca';
  const date = new Date(instant);
  if (Number.isNaN(date.getTime())) return '—';
  return `${dayMonth(date)}/${date.getFullYear()} ${clockOf(date)}`;
}

/** "Equipo": the agency's members, their tokens and devices; add one, revoke a token. */
export function MembersView() {
  const members = useBridgeQuery(() => request<ConsoleMember[]>('GET', '/console/api/members'), {
    onError: logFailure('the members'),
  });
  const [adding, setAdding] = useState(false);
  const [added, setAdded] = useState<{ name: string; token: string } | null>(null);

  const body = () => {
    if (members.loading && !members.data) return <Loading text="Cargando el equipo…" />;
    if (!members.data)
      return (
        <ErrorCard title="No se pudo cargar el equipo" error={members.error} onRetry={() => void members.load()} />
      );
    return (
      <Card className="overflow-x-auto p-0!">
        <div
          className={`${COLUMNS} min-w-[600px] border-b border-border px-4 py-3 text-xs uppercase text-text-secondary`}
        >
          <span>Miembro</span>
          <span>Token</span>
          <span>Último contacto</span>
          <span>Dispositivo</span>
          <span />
        </div>
        {members.data.length === 0 ? (
          <Empty>Todavía no hay miembros. Añade el primero.</Empty>
        ) : (
          members.data.map((member) => (
            <MemberRow key={member.id} member={member} onChanged={() => void members.load(true)} />
          ))
        )}
      </Card>
    );
  };

  return (
    <ViewFrame width="wide">
      <ViewHeader
        title="Equipo"
        subtitle="Miembros, sus tokens y sus dispositivos"
        aside={
          !adding && (
            <button
              type="button"
              className={PRIMARY_BUTTON}
              onClick={() => {
                setAdding(true);
                setAdded(null);
              }}
            >
              <Plus size={14} /> Añadir miembro
            </button>
          )
        }
      />
      <ServerAddress />
      {added && <NewToken {...added} onDone={() => setAdded(null)} />}
      {adding && (
        <AddMemberForm
          onCancel={() => setAdding(false)}
          onAdded={(name, token) => {
            setAdding(false);
            setAdded({ name, token });
            void members.load(true);
          }}
        />
      )}
      {body()}
    </ViewFrame>
  );
}

function AddMemberForm({
  onAdded,
  onCancel,
}: {
  onAdded: (name: string, token: string) => void;
  onCancel: () => void;
}) {
  const [name, setName] = useState('');
  const [role, setRole] = useState<'member' | 'admin'>('member');
  const { busy, error, run } = useAction();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void run(async () => {
      const answer = await request<{ member: ConsoleMember; token: string }>('POST', '/console/api/members', {
        name: name.trim(),
        role,
      });
      onAdded(answer.member.name, answer.token);
    });
  };
  return (
    <Card className="mb-4">
      <form onSubmit={submit} className="flex flex-wrap items-end gap-3" aria-label="Añadir miembro">
        <label className="min-w-48 flex-1 text-xs text-text-secondary">
          Nombre
          <input
            className={`${FIELD} mt-1`}
            value={name}
            onChange={(event) => setName(event.target.value)}
            autoFocus
            required
          />
        </label>
        <label className="text-xs text-text-secondary">
          Rol
          <select
            className={`${FIELD} mt-1`}
            value={role}
            onChange={(event) => setRole(event.target.value as 'member' | 'admin')}
          >
            <option value="member">Miembro</option>
            <option value="admin">Admin</option>
          </select>
        </label>
        <button type="submit" className={PRIMARY_BUTTON} disabled={busy || name.trim() === ''}>
          Añadir
        </button>
        <button type="button" className={SECONDARY_BUTTON} onClick={onCancel}>
          Cancelar
        </button>
      </form>
      <ActionError error={error} />
    </Card>
  );
}

/** The new member's token, shown this once: the server keeps only its hash. */
function NewToken({ name, token, onDone }: { name: string; token: string; onDone: () => void }) {
  return (
    <Card className="mb-4 border-accent/40" data-testid="new-token">
      <p className="text-sm font-medium text-text-primary">Token de {name}</p>
      <p className="mt-1 text-xs text-text-secondary">
        Se muestra solo esta vez: cópialo y pégalo en la pantalla de conexión del tracker de {name}.
      </p>
      <CopyField text={token} testId="token">
        <button type="button" className={SECONDARY_BUTTON} onClick={onDone}>
          Hecho
        </button>
      </CopyField>
    </Card>
  );
}

/**
 * The address a member types on the tracker's connection screen: the one this console is reached
 * at, since the same server answers the trackers.
 */
function ServerAddress() {
  return (
    <Card className="mb-4" data-testid="server-address">
      <p className="text-sm font-medium text-text-primary">Dirección del servidor</p>
      <p className="mt-1 text-xs text-text-secondary">
        Cada miembro la escribe en la pantalla de conexión de su tracker, junto a su token.
      </p>
      <CopyField text={window.location.origin} testId="server-url" />
    </Card>
  );
}

/** A text to hand on, with a button that copies it; says so when the copy fails. */
function CopyField({ text, testId, children }: { text: string; testId: string; children?: ReactNode }) {
  const [copied, setCopied] = useState<boolean | null>(null);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
    } catch {
      setCopied(false);
    }
  };
  return (
    <>
      <div className="mt-3 flex items-center gap-2">
        <code
          className="min-w-0 flex-1 rounded-lg bg-bg px-3 py-2 font-mono text-xs break-all text-text-primary"
          data-testid={testId}
        >
          {text}
        </code>
        <button type="button" className={SECONDARY_BUTTON} onClick={() => void copy()}>
          {copied ? <Check size={14} /> : <Copy size={14} />} {copied ? 'Copiado' : 'Copiar'}
        </button>
        {children}
      </div>
      {copied === false && (
        <p className="mt-2 text-sm text-red-400">No se pudo copiar: selecciona el texto y cópialo a mano.</p>
      )}
    </>
  );
}

function MemberRow({ member, onChanged }: { member: ConsoleMember; onChanged: () => void }) {
  const [confirming, setConfirming] = useState(false);
  const { busy, error, run } = useAction();
  const revoke = () =>
    run(async () => {
      await request('POST', `/console/api/members/${encodeURIComponent(member.id)}/revoke`);
      setConfirming(false);
      onChanged();
    });
  return (
    <div className="min-w-[600px] border-b border-border px-4 py-3 last:border-b-0" data-testid="member-row">
      <div className={COLUMNS}>
        <div className="flex min-w-0 items-center gap-3">
          <span
            className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-xs font-bold text-white"
            style={{ background: avatarColor(member.id) }}
          >
            {initials(member.name)}
          </span>
          <div className="min-w-0">
            <div
              className="truncate text-sm font-medium text-text-primary"
              title={member.name}
              data-testid="member-name"
            >
              {member.name}
            </div>
            <div className="text-xs text-text-secondary">{memberRoleLabel(member)}</div>
          </div>
        </div>
        <span className={`text-sm ${member.revoked ? 'text-red-400' : 'text-success'}`}>
          {member.revoked ? 'Revocado' : 'Activo'}
        </span>
        <span className="text-sm whitespace-nowrap text-text-secondary">{lastSeenText(member.lastSeen)}</span>
        <div className="min-w-0 text-sm text-text-secondary" title={member.osVersion ?? undefined}>
          {member.appVersion || member.osVersion ? (
            <>
              <div className="truncate text-text-primary">
                {member.appVersion ? `Versión ${member.appVersion}` : '—'}
              </div>
              <div className="truncate text-xs">{member.osVersion ?? '—'}</div>
            </>
          ) : (
            '—'
          )}
        </div>
        <span className="flex justify-end">
          {!member.revoked && !confirming && (
            <button type="button" className={DANGER_BUTTON} onClick={() => setConfirming(true)}>
              Revocar
            </button>
          )}
        </span>
      </div>
      {confirming && (
        <div
          className="mt-3 flex flex-wrap items-center gap-3 rounded-lg bg-red-400/10 px-3 py-2"
          role="alertdialog"
          aria-label={`Revocar el token de ${member.name}`}
        >
          <p className="flex-1 text-sm text-text-primary">
            ¿Revocar el token de {member.name}? Su tracker dejará de subir horas hasta que reciba un token nuevo.
          </p>
          <button type="button" className={DANGER_BUTTON} disabled={busy} onClick={() => void revoke()}>
            Sí, revocar
          </button>
          <button type="button" className={SECONDARY_BUTTON} onClick={() => setConfirming(false)}>
            Cancelar
          </button>
        </div>
      )}
      <ActionError error={error} />
    </div>
  );
}
