import { Check, Pencil, X } from 'lucide-react';
import { useState, type CSSProperties } from 'react';
import {
  BREAK_PRESETS,
  blockColor,
  blockIcon,
  blockKind,
  blockTitle,
  breakPreset,
  categoryLabel,
  findClient,
  type BreakPreset,
} from '../../lib/activity';
import { updateActivityClient, updateActivityLabel } from '../../lib/bridge';
import { clockTime, durationText } from '../../lib/format';
import type { Activity, Client } from '../../lib/types';
import { BlockIcon } from './block-icon';
import { ClientPicker } from './client-picker';

/** The open time editor of a row: the two clock fields as typed. */
export interface TimeEditor {
  start: string;
  end: string;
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

  return (
    <div
      data-testid="activity-row"
      data-kind={kind}
      className={`group relative flex items-center gap-4 rounded-xl border px-4 py-3.5 transition-colors ${ROW_TONE[kind]}`}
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
  'w-[70px] rounded border border-border bg-surface-hover px-1.5 py-1 text-center font-mono text-xs text-text-primary focus:border-accent focus:outline-none';

function ClockField({ label, value, onChange }: { label: string; value: string; onChange: (value: string) => void }) {
  return (
    <input
      aria-label={label}
      className={CLOCK_FIELD_CLASS}
      value={value}
      inputMode="numeric"
      maxLength={5}
      placeholder="HH:MM"
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

function TimeArea({ activity, editor, onOpenEditor, onEditorChange, onSaveEditor, onCancelEditor }: ActivityRowProps) {
  if (editor) {
    return (
      <div className="flex shrink-0 items-center gap-1.5" data-testid="time-editor">
        <ClockField label="Inicio" value={editor.start} onChange={(start) => onEditorChange({ ...editor, start })} />
        <span className="text-text-secondary/50">-</span>
        <ClockField label="Fin" value={editor.end} onChange={(end) => onEditorChange({ ...editor, end })} />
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
      <span
        data-testid="client-chip"
        className="inline-flex shrink-0 items-center gap-1.5 rounded-full bg-surface-hover px-2.5 py-0.5 text-xs font-medium text-text-primary"
      >
        <span className="h-2 w-2 rounded-full" style={{ backgroundColor: color }} />
        {client?.name}
      </span>
      <span data-testid="row-title" className="max-w-[320px] truncate text-sm text-text-primary">
        {blockTitle(activity)}
      </span>
      {label !== '' && (
        <span
          data-testid="category-tag"
          className="shrink-0 rounded bg-surface-hover px-1.5 py-0.5 text-micro uppercase tracking-wider text-text-secondary/70"
        >
          {label}
        </span>
      )}
    </div>
  );
}

function UnclassifiedContent({ activity, clients, refresh }: { activity: Activity; clients: readonly Client[]; refresh: () => Promise<void> }) {
  const [picking, setPicking] = useState(false);

  const pick = (client: Client) => {
    setPicking(false);
    void applyEdit(() => updateActivityClient(activity.id, client.id), refresh, 'Error updating client:');
  };

  return (
    <div className="relative flex min-w-0 flex-1 items-center gap-3">
      <span className="shrink-0 text-sm font-medium text-warning">Sin clasificar</span>
      <span data-testid="row-title" className="max-w-[280px] truncate text-xs text-text-secondary">
        {blockTitle(activity)}
      </span>
      <button
        type="button"
        aria-label="Asignar cliente"
        onClick={() => setPicking((open) => !open)}
        className="rounded p-1 text-warning opacity-0 transition-opacity hover:bg-warning/10 group-hover:opacity-100 focus:opacity-100"
      >
        <Pencil size={12} />
      </button>
      {picking && <ClientPicker clients={clients} onPick={pick} onClose={() => setPicking(false)} />}
    </div>
  );
}

function PresetButtons({ activity, current, refresh }: { activity: Activity; current?: BreakPreset; refresh: () => Promise<void> }) {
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
