import { Download, HardDrive, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { chooseExportPath, eraseMyData, exportMyData, getExportProgress } from '../../lib/bridge';
import { exportFileName, exportPercent } from './my-data';
import { Row, RowText, Section } from './settings-parts';

const PROGRESS_POLL_MS = 300;

const BUTTON =
  'flex shrink-0 items-center gap-1.5 rounded-lg border border-border bg-surface-hover px-3 py-1.5 text-sm text-text-primary hover:bg-border disabled:opacity-50';

type ExportState =
  { kind: 'idle' } | { kind: 'running'; percent: number } | { kind: 'done'; path: string } | { kind: 'failed' };

/** "Mis datos": everything this device holds of the member, to a file of theirs, or erased from here. */
export function MyDataSection() {
  const [exporting, setExporting] = useState<ExportState>({ kind: 'idle' });
  const [confirming, setConfirming] = useState(false);
  const [erased, setErased] = useState<number | null>(null);
  const [eraseFailed, setEraseFailed] = useState(false);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);

  useEffect(
    () => () => {
      if (timer.current) clearInterval(timer.current);
    },
    [],
  );

  const runExport = async () => {
    let path: string | null;
    try {
      path = await chooseExportPath(exportFileName(new Date()));
    } catch (error) {
      console.error('Failed to open the save dialog:', error);
      setExporting({ kind: 'failed' });
      return;
    }
    if (!path) return;
    setExporting({ kind: 'running', percent: 0 });
    timer.current = setInterval(() => {
      getExportProgress().then(
        (progress) =>
          setExporting((now) => (now.kind === 'running' ? { kind: 'running', percent: exportPercent(progress) } : now)),
        (error: unknown) => console.error('Failed to read the export progress:', error),
      );
    }, PROGRESS_POLL_MS);
    try {
      await exportMyData(path);
      setExporting({ kind: 'done', path });
    } catch (error) {
      console.error('Failed to export my data:', error);
      setExporting({ kind: 'failed' });
    } finally {
      if (timer.current) clearInterval(timer.current);
      timer.current = null;
    }
  };

  const erase = async () => {
    try {
      setErased(await eraseMyData());
      setEraseFailed(false);
    } catch (error) {
      console.error('Failed to erase my data:', error);
      setEraseFailed(true);
    } finally {
      setConfirming(false);
    }
  };

  return (
    <Section icon={HardDrive} color="text-accent" title="Mis datos">
      <Row>
        <RowText
          icon={Download}
          title="Exportar mis datos"
          line="Un archivo ZIP con tus actividades (CSV y JSON), tus ajustes y tus clientes. Nunca incluye tu token."
        />
        <button
          type="button"
          className={BUTTON}
          disabled={exporting.kind === 'running'}
          onClick={() => void runExport()}
        >
          <Download size={14} />
          Exportar mis datos
        </button>
      </Row>
      {exporting.kind !== 'idle' && (
        <Row>
          {exporting.kind === 'running' && (
            <div className="flex flex-1 items-center gap-3">
              <div
                role="progressbar"
                aria-valuenow={exporting.percent}
                aria-valuemin={0}
                aria-valuemax={100}
                className="h-2 flex-1 overflow-hidden rounded-full bg-surface-hover"
              >
                <div className="h-full bg-accent" style={{ width: `${exporting.percent}%` }} />
              </div>
              <span className="font-mono text-xs text-text-secondary">{exporting.percent}%</span>
            </div>
          )}
          {exporting.kind === 'done' && (
            <p className="text-sm text-success" data-testid="export-done">
              Guardado en {exporting.path}
            </p>
          )}
          {exporting.kind === 'failed' && (
            <p role="alert" className="text-sm text-error">
              No se pudo exportar. Prueba con otra carpeta.
            </p>
          )}
        </Row>
      )}
      <Row>
        <RowText
          icon={Trash2}
          iconColor="text-error"
          title="Borrar mis datos de este equipo"
          line="Borra de este equipo tus actividades y capturas. La agencia conserva su copia; la conexión se mantiene."
        />
        {!confirming && (
          <button type="button" className={BUTTON} onClick={() => setConfirming(true)}>
            <Trash2 size={14} />
            Borrar mis datos de este equipo
          </button>
        )}
      </Row>
      {confirming && (
        <Row>
          <p className="flex-1 text-sm text-text-primary" role="alert">
            ¿Borrar todas tus actividades y capturas de este equipo? No se puede deshacer. La agencia conserva su copia
            de lo ya enviado.
          </p>
          <button
            type="button"
            className="rounded-lg bg-error px-3 py-1.5 text-sm text-white"
            onClick={() => void erase()}
          >
            Borrar
          </button>
          <button type="button" className={BUTTON} onClick={() => setConfirming(false)}>
            Cancelar
          </button>
        </Row>
      )}
      {(erased !== null || eraseFailed) && (
        <Row>
          <p className={`text-sm ${eraseFailed ? 'text-error' : 'text-success'}`} data-testid="erase-result">
            {eraseFailed ? 'No se pudieron borrar los datos' : `Borradas ${erased} actividades de este equipo`}
          </p>
        </Row>
      )}
    </Section>
  );
}
