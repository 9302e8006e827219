import { Archive, ArchiveRestore, Pencil, Plus } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { Card, ViewFrame, ViewHeader } from '../components/view-frame';
import { newClientColor } from '../lib/activity';
import { useBridgeQuery } from '../lib/use-bridge-query';
import { request } from './api';
import { listOfText } from './figures';
import {
  useAction,
  ActionError,
  Empty,
  ErrorCard,
  FIELD,
  Loading,
  PRIMARY_BUTTON,
  SECONDARY_BUTTON,
  logFailure,
} from './parts';
import type { AgencyClient, AgencyClientList, ClientFields } from './types';

/** A client still to be added: its colour differs from every listed client's. */
const newClient = (listed: readonly AgencyClient[]): ClientFields => ({
  name: '',
  color: newClientColor(listed.map((client) => client.color)),
  keywords: [],
  urls: [],
});

/** "Lista de clientes": the one list every member's tracker classifies with. */
export function ClientListView() {
  const list = useBridgeQuery(() => request<AgencyClientList>('GET', '/console/api/clients'), {
    onError: logFailure('the client list'),
  });
  // The client being edited ("new" for one being added).
  const [editing, setEditing] = useState<string | null>(null);
  const reload = () => void list.load(true);

  const body = () => {
    if (list.loading && !list.data) return <Loading text="Cargando los clientes…" />;
    if (!list.data)
      return (
        <ErrorCard title="No se pudo cargar la lista de clientes" error={list.error} onRetry={() => void list.load()} />
      );
    // Archived clients last: they keep their history but no longer match.
    const clients = [...list.data.clients].sort((a, b) => Number(a.archived) - Number(b.archived));
    return (
      <Card className="p-0!">
        {clients.length === 0 ? (
          <Empty>La lista está vacía. Añade el primer cliente.</Empty>
        ) : (
          clients.map((client) =>
            editing === client.id ? (
              <ClientForm
                key={client.id}
                initial={client}
                save={(fields) => request('PUT', `/console/api/clients/${encodeURIComponent(client.id)}`, fields)}
                onDone={(saved) => {
                  setEditing(null);
                  if (saved) reload();
                }}
              />
            ) : (
              <ClientRow key={client.id} client={client} onEdit={() => setEditing(client.id)} onChanged={reload} />
            ),
          )
        )}
      </Card>
    );
  };

  return (
    <ViewFrame width="wide">
      <ViewHeader
        title="Lista de clientes"
        subtitle="Los trackers de todo el equipo clasifican con esta lista desde su siguiente sincronización"
        aside={
          editing !== 'new' && (
            <button type="button" className={PRIMARY_BUTTON} onClick={() => setEditing('new')}>
              <Plus size={14} /> Añadir cliente
            </button>
          )
        }
      />
      {editing === 'new' && (
        <Card className="mb-4 p-0!">
          <ClientForm
            initial={newClient(list.data?.clients ?? [])}
            save={(fields) => request('POST', '/console/api/clients', fields)}
            onDone={(saved) => {
              setEditing(null);
              if (saved) reload();
            }}
          />
        </Card>
      )}
      {body()}
    </ViewFrame>
  );
}

function ClientRow({ client, onEdit, onChanged }: { client: AgencyClient; onEdit: () => void; onChanged: () => void }) {
  const { busy, error, run } = useAction();
  const toggleArchived = () =>
    run(async () => {
      await request(
        'POST',
        `/console/api/clients/${encodeURIComponent(client.id)}/${client.archived ? 'unarchive' : 'archive'}`,
      );
      onChanged();
    });
  return (
    <div
      className={`border-b border-border px-4 py-3 last:border-b-0 ${client.archived ? 'opacity-60' : ''}`}
      data-testid="client-row"
    >
      <div className="flex items-start gap-3">
        <span className="mt-1 h-3 w-3 shrink-0 rounded-full" style={{ background: client.color }} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span className="truncate text-sm font-medium text-text-primary" data-testid="client-name">
              {client.name}
            </span>
            {client.archived && (
              <span className="rounded bg-surface-hover px-1.5 text-micro uppercase text-text-secondary">
                archivado
              </span>
            )}
          </div>
          <Words label="Palabras clave" words={client.keywords} />
          <Words label="Fragmentos de URL" words={client.urls} />
        </div>
        <div className="flex shrink-0 gap-2">
          {!client.archived && (
            <button type="button" className={SECONDARY_BUTTON} onClick={onEdit}>
              <Pencil size={14} /> Editar
            </button>
          )}
          <button type="button" className={SECONDARY_BUTTON} disabled={busy} onClick={() => void toggleArchived()}>
            {client.archived ? <ArchiveRestore size={14} /> : <Archive size={14} />}{' '}
            {client.archived ? 'Restaurar' : 'Archivar'}
          </button>
        </div>
      </div>
      <ActionError error={error} />
    </div>
  );
}

function Words({ label, words }: { label: string; words: string[] }) {
  return (
    <p className="mt-1 truncate text-xs text-text-secondary" title={words.join(', ')}>
      <span className="text-text-secondary/70">{label}: </span>
      {words.length === 0 ? '—' : words.join(', ')}
    </p>
  );
}

function ClientForm({
  initial,
  save,
  onDone,
}: {
  initial: ClientFields;
  save: (fields: ClientFields) => Promise<unknown>;
  onDone: (saved: boolean) => void;
}) {
  const [name, setName] = useState(initial.name);
  const [color, setColor] = useState(initial.color);
  const [keywords, setKeywords] = useState(initial.keywords.join(', '));
  const [urls, setUrls] = useState(initial.urls.join(', '));
  const { busy, error, run } = useAction();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void run(async () => {
      await save({ name: name.trim(), color, keywords: listOfText(keywords), urls: listOfText(urls) });
      onDone(true);
    });
  };
  return (
    <form
      onSubmit={submit}
      className="border-b border-border px-4 py-4 last:border-b-0"
      aria-label="Cliente"
      data-testid="client-form"
    >
      <div className="grid grid-cols-[minmax(0,1fr)_auto] gap-3">
        <label className="text-xs text-text-secondary">
          Nombre
          <input
            className={`${FIELD} mt-1`}
            value={name}
            onChange={(event) => setName(event.target.value)}
            required
            autoFocus
          />
        </label>
        <label className="text-xs text-text-secondary">
          Color
          <input
            type="color"
            className="mt-1 block h-[34px] w-16 cursor-pointer rounded-lg border border-border bg-bg p-1"
            value={color}
            onChange={(event) => setColor(event.target.value)}
          />
        </label>
        <label className="col-span-2 text-xs text-text-secondary">
          Palabras clave (separadas por comas)
          <input className={`${FIELD} mt-1`} value={keywords} onChange={(event) => setKeywords(event.target.value)} />
        </label>
        <label className="col-span-2 text-xs text-text-secondary">
          Fragmentos de URL (separados por comas)
          <input className={`${FIELD} mt-1`} value={urls} onChange={(event) => setUrls(event.target.value)} />
        </label>
      </div>
      <div className="mt-3 flex gap-2">
        <button type="submit" className={PRIMARY_BUTTON} disabled={busy || name.trim() === ''}>
          Guardar
        </button>
        <button type="button" className={SECONDARY_BUTTON} onClick={() => onDone(false)}>
          Cancelar
        </button>
      </div>
      <ActionError error={error} />
    </form>
  );
}
