// Placeholder until the batch folder audit view lands.
export interface BatchViewProps {
  busy: boolean;
  progress: unknown;
}

export function BatchView(props: BatchViewProps) {
  return (
    <section className="batch-placeholder" aria-label="Batch folder audit">
      <h1>Batch Folder Audit</h1>
      <p className="muted">{props.busy ? 'Working…' : 'Choose a folder to audit every PDF in it.'}</p>
    </section>
  );
}
