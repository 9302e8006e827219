import { Check, Pencil, AlertTriangle, X } from 'lucide-react';
import { useCallback, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';
import {
  BREAK_PRESETS,
  blockColor,
  blockIcon,
  blockKind,
  blockTitle,
  blockTitleParts,
  breakPreset,
  categoryLabel,
  findClient,
  type BreakPreset,
} from '../../lib/activity';
import { updateActivityClient, updateActivityLabel } from '../../lib/bridge';
import { clockTime, durationText } from '../../lib/format';
import { refusalText } from '../../lib/failure-text';
import type { UnreadableFields } from './time-edit';
import type { Activity, Client } from '../../lib/types';
import { BlockIcon } from './block-icon';
import { ClientPicker } from './client-picker';

/** The open time editor of a row: the two clock fields as typed, and what the last save said. */
export interface TimeEditor {
  start: string;
  end: string;
  /** Why the last save was refused, shown under the fields. */
  message?: string;
  unreadable?: UnreadableFields;
}

interface ActivityRowProps {
  activity: Activity;
  clients: readonly Client[];
  editor: TimeEditor | null;
  onOpenEditor: () => void;
  onEditorChange: (editor: TimeEditor) => void;
  onSaveEditor: () => void;
  onCancelEditor: () => void;
  refresh: () => Promise<void>;
}

const ROW_TONE = {
  idle: 'bg-surface/50 border-border/50 hover:bg-surface',
  unclassified: 'bg-warning/5 border-warning/20 hover:bg-warning/10',
  classified: 'bg-surface border-border hover:bg-surface-hover',
} as const;

export function ActivityRow(props: ActivityRowProps) {
  const { activity, clients, editor } = props;
  const kind = blockKind(activity);
  const color = blockColor(activity, clients);
  const preset = breakPreset(activity);
  const refusal = activity.serverRefusal ?? null;

  const row = (
    <div
      data-testid="activity-row"
      data-kind={kind}
      data-refused={refusal !== null || undefined}
      className={`group relative flex items-center gap-4 rounded-xl border px-4 py-3.5 transition-colors ${ROW_TONE[kind]} ${refusal !== null ? 'border-error/40' : ''}`}
    >
      <span
        data-testid="block-edge"
        className="absolute inset-y-0 left-0 w-1 rounded-l-xl"
        style={{ backgroundColor: color }}
      />
      <TimeArea {...props} />
      <IconTile activity={activity} color={color} preset={preset} />
      <RowContent activity={activity} clients={clients} color={color} preset={preset} refresh={props.refresh} />
      {kind === 'idle' && editor === null && (
        <PresetButtons activity={activity} current={preset} refresh={props.refresh} />
      )}
      <span
        data-testid="row-duration"
        className={`shrink-0 text-sm font-medium tabular-nums ${kind === 'idle' ? 'text-text-secondary/60' : 'text-text-primary'}`}
      >
        {durationText(activity.durationSeconds)}
      </span>
    </div>
  );
  if (refusal === null) return row;
  return (
    <div className="flex flex-col gap-1">
      {row}
      <RefusalMark reason={refusal} />
    </div>
  );
}

/**
 * A block the agency refused is held back from it until corrected: said under its row, with the
 * server's own words on hover for whoever has to look into it.
 */
function RefusalMark({ reason }: { reason: string }) {
  return (
    <p
      data-testid="refusal-mark"
      title={reason}
      className="flex items-center gap-1.5 px-4 text-xs leading-snug text-red-400"
    >
      <AlertTriangle size={12} className="shrink-0" />
      <span>{refusalText(reason)}. Corrígelo para enviarlo de nuevo.</span>
    </p>
  );
}

/** Runs an edit and shows its outcome at once; a refused edit only reaches the console. */
async function applyEdit(edit: () => Promise<unknown>, refresh: () => Promise<void>, failure: string) {
  try {
    await edit();
    await refresh();
  } catch (error) {
    console.error(failure, error);
  }
}

const CLOCK_FIELD_CLASS =
  'w-[70px] rounded border bg-surface-hover px-1.5 py-1 text-center font-mono text-xs text-text-primary focus:outline-none';

interface ClockFieldProps {
  label: string;
  value: string;
  invalid: boolean;
  autoFocus?: boolean;
  onChange: (value: string) => void;
}

function ClockField({ label, value, invalid, autoFocus, onChange }: ClockFieldProps) {
  return (
    <input
      aria-label={label}
      aria-invalid={invalid}
      aria-describedby={invalid ? EDITOR_MESSAGE_ID : undefined}
      className={`${CLOCK_FIELD_CLASS} ${invalid ? 'border-error focus:border-error' : 'border-border focus:border-accent'}`}
      value={value}
      inputMode="numeric"
      maxLength={5}
      placeholder="HH:MM"
      autoFocus={autoFocus}
      onFocus={(event) => event.target.select()}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

// One editor is open at a time, so its message can have a fixed id.
const EDITOR_MESSAGE_ID = 'time-editor-message';

function TimeArea({ activity, editor, onOpenEditor, onEditorChange, onSaveEditor, onCancelEditor }: ActivityRowProps) {
  if (editor) {
    // Enter in either field saves and Escape cancels, like the two buttons.
    const keys = (event: KeyboardEvent<HTMLDivElement>) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        onSaveEditor();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        onCancelEditor();
      }
    };
    // The editor is wider than the times it replaces: it floats over the row from the time
    // area's place, so the icon, the title and the duration stay where they are.
    return (
      <div className="relative h-5 w-28 shrink-0">
        <div
          data-testid="time-editor"
          onKeyDown={keys}
          className="absolute -top-[9px] -left-[7px] z-10 flex flex-col gap-1 rounded-lg border border-border bg-surface p-1.5 shadow-lg shadow-black/40"
        >
          <div className="flex items-center gap-1.5">
            <ClockField
              label="Inicio"
              value={editor.start}
              invalid={editor.unreadable?.start ?? false}
              autoFocus
              onChange={(start) => onEditorChange({ start, end: editor.end })}
            />
            <span className="text-text-secondary/50">-</span>
            <ClockField
              label="Fin"
              value={editor.end}
              invalid={editor.unreadable?.end ?? false}
              onChange={(end) => onEditorChange({ start: editor.start, end })}
            />
            <button
              type="button"
              aria-label="Guardar"
              onClick={onSaveEditor}
              className="flex h-6 w-6 items-center justify-center rounded bg-success/10 text-success transition-colors hover:bg-success/20"
            >
              <Check size={14} />
            </button>
            <button
              type="button"
              aria-label="Cancelar"
              onClick={onCancelEditor}
              className="flex h-6 w-6 items-center justify-center rounded bg-error/10 text-error transition-colors hover:bg-error/20"
            >
              <X size={14} />
            </button>
          </div>
          {editor.message && (
            <p
              id={EDITOR_MESSAGE_ID}
              role="alert"
              data-testid="time-editor-message"
              className="px-0.5 text-mini leading-snug text-red-400"
            >
              {editor.message}
            </p>
          )}
        </div>
      </div>
    );
  }
  return (
    <button
      type="button"
      title="Clic para editar horario"
      data-testid="time-area"
      onClick={onOpenEditor}
      className="w-28 shrink-0 text-left font-mono text-sm text-text-secondary transition-colors hover:text-accent"
    >
      {clockTime(activity.timestampStart)}
      <span className="mx-1.5 opacity-50">-</span>
      {clockTime(activity.timestampEnd)}
    </button>
  );
}

function IconTile({ activity, color, preset }: { activity: Activity; color: string; preset?: BreakPreset }) {
  const kind = blockKind(activity);
  const icon = blockIcon(activity);
  let tile = '';
  let style: CSSProperties | undefined;
  let iconColor: string | undefined;
  let iconClass = '';
  if (kind === 'idle' && !preset) {
    tile = 'bg-border/30';
    iconClass = 'text-text-secondary';
  } else if (kind === 'unclassified') {
    tile = 'bg-warning/10';
    iconClass = 'text-warning';
  } else {
    // A preset's or client's colour with the alpha written as two more hex digits.
    style = { backgroundColor: `${color}15` };
    iconColor = color;
  }
  return (
    <div className={`flex h-8 w-8 shrink-0 items-center justify-center rounded-lg ${tile}`} style={style}>
      <BlockIcon name={icon} size={16} color={iconColor} className={iconClass} />
    </div>
  );
}

interface RowContentProps {
  activity: Activity;
  clients: readonly Client[];
  color: string;
  preset?: BreakPreset;
  refresh: () => Promise<void>;
}

function RowContent({ activity, clients, color, preset, refresh }: RowContentProps) {
  const kind = blockKind(activity);
  if (kind === 'idle') {
    return (
      <div className="min-w-0 flex-1">
        {preset ? (
          <span className="text-sm font-medium" style={{ color: preset.color }}>
            {preset.label}
          </span>
        ) : (
          <span className="text-sm italic text-text-secondary">Descanso</span>
        )}
      </div>
    );
  }
  if (kind === 'unclassified') {
    return <UnclassifiedContent activity={activity} clients={clients} refresh={refresh} />;
  }
  const client = findClient(activity, clients);
  const label = categoryLabel(activity.category);
  return (
    <div className="flex min-w-0 flex-1 items-center gap-3">
      <ClientChoice activity={activity} clients={clients} refresh={refresh} align="left">
        {(toggle, open) => (
          <button
            type="button"
            data-testid="client-chip"
            // No hover title while the list is open: it would lie over the list's first entry.
            title={open ? undefined : 'Cambiar cliente'}
            aria-haspopup="listbox"
            aria-expanded={open}
            onClick={toggle}
            className="inline-flex max-w-28 shrink-0 items-center gap-1.5 rounded-full lg:max-w-40 bg-surface-hover px-2.5 py-0.5 text-xs font-medium text-text-primary transition-colors hover:bg-border"
          >
            <span className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: color }} />
            {client && <span className="truncate">{client.name}</span>}
          </button>
        )}
      </ClientChoice>
      <RowTitle activity={activity} className="max-w-[320px] text-sm text-text-primary" />
      {label !== '' && (
        <span
          data-testid="category-tag"
          // A narrow window gives the title's room to the work rather than to the category.
          className="hidden shrink-0 lg:inline rounded bg-surface-hover px-1.5 py-0.5 text-micro uppercase tracking-wider text-text-secondary/70"
        >
          {label}
        </span>
      )}
    </div>
  );
}

/**
 * The title, its lead (the application) shortened before the part that names the work, so a narrow
 * row still says what was done.
 */
function RowTitle({ activity, className }: { activity: Activity; className: string }) {
  const { lead, work } = blockTitleParts(activity);
  return (
    <span data-testid="row-title" title={blockTitle(activity)} className={`flex min-w-0 ${className}`}>
      {lead !== '' && (
        <>
          {/* Gives way almost alone: flex shrinks in proportion to size times factor. */}
          <span className="min-w-[2em] shrink-[10000] truncate" data-testid="title-lead">
            {lead}
          </span>
          <span className="mx-1 shrink-0">{'\u00b7'}</span>
        </>
      )}
      <span className="min-w-0 truncate" data-testid="title-work">
        {work}
      </span>
    </span>
  );
}

/** Opens the client list from any row that can carry a client; "Sin cliente" takes it away. */
function ClientChoice({
  activity,
  clients,
  refresh,
  align,
  children,
}: {
  activity: Activity;
  clients: readonly Client[];
  refresh: () => Promise<void>;
  align: 'left' | 'right';
  children: (toggle: () => void, open: boolean) => ReactNode;
}) {
  const [picking, setPicking] = useState(false);
  const close = useCallback(() => setPicking(false), []);
  const pick = (clientId: string | null) => {
    setPicking(false);
    if (clientId === (activity.clientId || null)) return;
    void applyEdit(() => updateActivityClient(activity.id, clientId), refresh, 'Error updating client:');
  };
  return (
    <div className="relative shrink-0">
      {children(() => setPicking((open) => !open), picking)}
      {picking && (
        <ClientPicker
          clients={clients}
          current={activity.clientId || null}
          onPick={pick}
          onClose={close}
          align={align}
        />
      )}
    </div>
  );
}

function UnclassifiedContent({
  activity,
  clients,
  refresh,
}: {
  activity: Activity;
  clients: readonly Client[];
  refresh: () => Promise<void>;
}) {
  return (
    <div className="flex min-w-0 flex-1 items-center gap-3">
      <span className="shrink-0 text-sm font-medium text-warning">Sin clasificar</span>
      <RowTitle activity={activity} className="max-w-[280px] text-xs text-text-secondary" />
      <ClientChoice activity={activity} clients={clients} refresh={refresh} align="right">
        {(toggle, open) => (
          <button
            type="button"
            aria-label="Asignar cliente"
            aria-haspopup="listbox"
            aria-expanded={open}
            onClick={toggle}
            className="rounded p-1 text-warning opacity-0 transition-opacity hover:bg-warning/10 group-hover:opacity-100 focus:opacity-100"
          >
            <Pencil size={12} />
          </button>
        )}
      </ClientChoice>
    </div>
  );
}

function PresetButtons({
  activity,
  current,
  refresh,
}: {
  activity: Activity;
  current?: BreakPreset;
  refresh: () => Promise<void>;
}) {
  const label = (preset: BreakPreset) =>
    void applyEdit(() => updateActivityLabel(activity.id, preset.id), refresh, 'Error updating label:');
  return (
    <div className="flex shrink-0 items-center gap-1 opacity-0 transition-opacity group-hover:opacity-100 focus-within:opacity-100">
      {BREAK_PRESETS.map((preset) => {
        const marked = preset.id === current?.id;
        return (
          <button
            key={preset.id}
            type="button"
            title={preset.label}
            aria-label={preset.label}
            aria-pressed={marked}
            onClick={() => label(preset)}
            className="flex h-7 w-7 items-center justify-center rounded-md border border-transparent transition-colors hover:bg-surface-hover"
            style={
              marked
                ? {
                    backgroundColor: `${preset.color}20`,
                    borderColor: preset.color,
                    boxShadow: `0 0 0 1px var(--color-surface), 0 0 0 2px ${preset.color}`,
                  }
                : undefined
            }
          >
            <BlockIcon name={preset.icon} size={14} color={preset.color} />
          </button>
        );
      })}
    </div>
  );
}
